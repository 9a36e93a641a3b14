/*
 * Picks out the record's columns by name and by place in FieldNames(), and turns lists of them
 * into SQL text, so that tables and statements share one spelling and one order.
 */
#include "record_columns.h"

#include "records/record_csv.h"

#include <algorithm>

namespace records {

bool IsCountField(std::string_view name) {
    return name.ends_with("_trames") || name.ends_with("_invalides");
}

bool IsNumberField(std::string_view name) {
    return IsCountField(name) || name == "duree_s";
}

std::string FieldList() {
    std::string list;
    for (const std::string_view name : FieldNames()) {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    return list;
}

// The cut falls just after the name that is exactly "raison"; "compteur1_raison" does not match.
// That name must stay in the list, or the + 1 would step past end().
std::vector<std::string_view> FirstVersionFields() {
    const std::vector<std::string_view>& names = FieldNames();
    return {names.begin(), std::find(names.begin(), names.end(), "raison") + 1};
}

const std::vector<std::string_view>& Version3Fields() {
    static const std::vector<std::string_view> names = {"etiquette", "lot", "essai", "quarantaine",
                                                        "verification_banc"};
    return names;
}

std::string ColumnDefinitions(const std::vector<std::string_view>& names,
                              const ColumnTypes& types) {
    std::string sql;
    for (const std::string_view name : names) {
        const std::string_view type = name == "identifiant" ? types.key
                                      : name == "duree_s"   ? types.duration
                                      : IsCountField(name)  ? types.count
                                                            : types.text;
        // The last definition ends with a comma too, so the statement needs something after it.
        sql += "    " + std::string(name) + " " + std::string(type) + ",\n";
    }
    return sql;
}

} // namespace records
