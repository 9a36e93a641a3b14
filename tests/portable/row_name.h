#pragma once

#include <cctype>
#include <gtest/gtest.h>
#include <string>

// Names a parameterised test after its row's name, in the characters that
// GoogleTest accepts.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    std::string name = row.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}
