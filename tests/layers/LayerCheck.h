// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmora::layers {

// The table of areas (cmake/layers.txt): their order, highest first, and what each may include.
struct Table {
    std::vector<std::string> order;
    std::map<std::string, std::set<std::string>> allowed;
};

// Reads the table. What cannot be read, an area named twice or an area allowed to include one
// listed above it goes to `problems` as "<file>:<line>: ...".
Table readTable(const std::filesystem::path& file, std::vector<std::string>& problems);

// Reads every #include of the .h and .cpp files under root's PELMORA/, Base/ and Ostrel*/ and
// returns, sorted: "<file>:<line>: <area> may not include <area>" for each include the table
// forbids, "cycle between areas: a -> b -> a (<file>:<line>, ...)" for each cycle, and
// "<folder>: area <name> is not in the table" for sources of an area the table lacks.
std::vector<std::string> check(const Table& table, const std::filesystem::path& root);

} // namespace pelmora::layers
