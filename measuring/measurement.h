#pragma once

// One weighing with its statistics. (Filled in with the measurement records.)
class measurement {};
