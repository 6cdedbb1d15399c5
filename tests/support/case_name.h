#pragma once
#include <gtest/gtest.h>

#include <string>

// Names a table-driven test case after its `name` field.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}
