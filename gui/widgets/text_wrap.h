#pragma once

// Wrap width of a label or observer: `width`, unless its right edge (width plus
// pos_x, or width alone when pos_x < 0) passes the 480-pixel screen, in which
// case 470 - pos_x. -1 when width < 0 (no wrap position of its own).
int text_wrap_width(int pos_x, int width);

// Pushes a wrap position `wrap_width` pixels right of the cursor (when >= 0)
// for the life of the object.
class text_wrap_scope {
public:
    explicit text_wrap_scope(int wrap_width);
    ~text_wrap_scope();
    text_wrap_scope(const text_wrap_scope&) = delete;
    text_wrap_scope& operator=(const text_wrap_scope&) = delete;

private:
    bool pushed;
};
