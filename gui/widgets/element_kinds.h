#pragma once

// Kinds the elements are drawn and typed with. They belong to the workspace's
// namespace, where the rest of its constants live (app/workspace/app_workspace_ns.h).
namespace app_workspace_ns {

// Values are the fonts' pixel sizes.
enum font_size { small = 12, medium = 24, large = 48 };

// What kind of field the keypad types into while in input mode.
enum kb_input_type { KB_IN_NONE = 0, KB_IN_INT = 1, KB_IN_FLOAT = 2, KB_IN_TEXT = 3 };

}  // namespace app_workspace_ns
