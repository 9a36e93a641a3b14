#pragma once

#include <string>
#include <string_view>
#include <vector>

// The record's columns as the databases hold them: the bench's own (SQLite)
// and the server (PostgreSQL) make their tables from the same list, each in
// its own types.
namespace records {

// The frame counts of the meters.
bool IsCountField(std::string_view name);
// The counts and the duration: empty in a record, NULL in a table.
bool IsNumberField(std::string_view name);

// FieldNames() joined by ", ", for INSERT and SELECT.
std::string FieldList();

// The record's columns as the first version of either database made them;
// later ones come by migration.
std::vector<std::string_view> FirstVersionFields();
// The columns that version 3 of either database added: the label, the lot,
// the try (a number, 0 for the records made before), the quarantine and the
// bench check.
const std::vector<std::string_view>& Version3Fields();

// A database's types for the record's columns.
struct ColumnTypes {
    std::string_view key;      // identifiant
    std::string_view duration; // duree_s
    std::string_view count;
    std::string_view text;
};

// "    name type,\n" for each of names.
std::string ColumnDefinitions(const std::vector<std::string_view>& names, const ColumnTypes& types);

} // namespace records
