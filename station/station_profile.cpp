/*
 * Turns the TOML text of a station profile into a StationProfile, or into one error with its
 * place, and writes an example text from the same defaults. ParseStationProfile scans the raw text
 * for characters that the TOML library must not meet, parses it, then has Read lay the given keys
 * over a fresh default profile. The readers leave a value alone when its key is optional and
 * absent; at the first fault Refuse throws, ParseStationProfile catches, and the half-read profile
 * is dropped. The readers, their lists of known keys, DefaultStationProfile and ExampleProfileText
 * must agree on the keys.
 */
#include "station_profile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <toml++/toml.h>

namespace station {

namespace {

using std::chrono::milliseconds;

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The longest time a profile may give: ten minutes. With the most frames
// the command line takes, a reading's limit stays far within a timer's range.
constexpr std::int64_t LongestMs = 600'000;
// With the times at their longest and 1000 frames, demarrage_ms + trame_ms × (trames + 1) is
// 600000 + 600000 × 1001 = 601200000 ms, below the 2147483647 that a 32-bit int holds.
constexpr std::int64_t MostFrames = 1000;
constexpr std::int64_t MostFailuresBeforeQuarantine = 1000;

ValueLimit Limit(double low, double high, double margin) {
    return {.low = low, .high = high, .margin = margin};
}

// Stops the reading at the first fault.
struct Refused {
    ProfileError error;
};

// Never returns, and the readers count on it: after a failed type test the next line uses the node
// as that type, which would be a null pointer if the call came back. The key is the full dotted
// one, since ProfileErrorText shows it in place of the column.
[[noreturn]] void Refuse(std::string key, const toml::source_region& where, std::string message) {
    throw Refused{{std::move(key), static_cast<int>(where.begin.line),
                   static_cast<int>(where.begin.column), std::move(message)}};
}

std::string Joined(std::string_view path, std::string_view name) {
    return path.empty() ? std::string(name) : std::string(path) + '.' + std::string(name);
}

std::string Number(double value) {
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // to_chars writes the shortest text that reads back as the same double, whatever the locale,
    // so 32 characters are enough. It takes the exponent form when that is shorter: 1000 gives
    // "1000" but 100000 gives "1e+05", which ReadLimitNumber accepts as a floating-point number.
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), value);
    return {std::begin(text), written.ptr};
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Where a character that is not ASCII stands outside a string and a comment,
// or opens the line after a line-ending backslash of a multi-line string:
// toml++ 3.3 (Debian 12) reaches undefined behaviour there while it looks for
// whitespace, so such a text is refused before it sees it. Lines and columns
// count from 1, columns in characters.
std::optional<ProfileError> NonAsciiOutsideText(std::string_view text) {
    // The scan holds one state and moves through the text once. It is no syntax check: a misplaced
    // quote or an unclosed string is passed over here and left to toml::parse.
    enum class In { Toml, Comment, Basic, Literal, MultiBasic, MultiLiteral };
    In in = In::Toml;
    // The last byte of the text that is no blank: a string opens only where
    // a key or a value begins.
    char lastSign = '\n';
    int line = 1;
    int column = 0;
    const auto isQuote = [&text](std::size_t at, char quote, std::size_t count) {
        return text.size() - at >= count && text.substr(at, count) == std::string(count, quote);
    };
    // A run of closing quotes ends with the last three.
    const auto closingRun = [&text](std::size_t at, char quote) {
        std::size_t end = at;
        while (end < text.size() && text[end] == quote)
            ++end;
        return end - at;
    };
    const auto refused = [&line, &column](const char* where) {
        return ProfileError{{}, line, column, std::string("caractère non ASCII ") + where};
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and do not move the column: é, two
        // bytes, counts once.
        if ((byte & 0xC0) != 0x80)
            ++column;
        // Counted here for all states; a branch that moves at past several characters must keep
        // line and column up to date itself.
        if (byte == '\n') {
            ++line;
            column = 0;
        }
        switch (in) {
        case In::Toml: {
            // Taken before lastSign is replaced, as a quote must be judged by the sign ahead of
            // it. Blanks leave lastSign alone, so in key = "x" the opening quote sees the equals
            // sign.
            const char before = lastSign;
            if (byte != ' ' && byte != '\t' && byte != '\r')
                lastSign = static_cast<char>(byte);
            if (byte >= 0x80)
                return refused("hors d'un texte entre guillemets ou d'un commentaire");
            // A string can open after = [ , { . or a line break, which covers values, array items
            // and quoted keys, in headers, dotted keys and inline tables too. Three quotes count
            // as a multi-line opening only after = [ or a comma, since a key follows the other
            // signs. A quote after anything else opens nothing.
            if (byte == '#') {
                in = In::Comment;
            } else if ((byte == '"' || byte == '\'') &&
                       std::string_view("=[,{.\n").find(before) != std::string_view::npos) {
                // A key is never a multi-line string.
                const bool multi = isQuote(at, static_cast<char>(byte), 3) &&
                                   std::string_view("=[,").find(before) != std::string_view::npos;
                in = byte == '"' ? (multi ? In::MultiBasic : In::Basic)
                                 : (multi ? In::MultiLiteral : In::Literal);
                if (multi) {
                    // Passes two of the three opening quotes, and the loop's own step the other.
                    // If they stayed, a text that itself begins with a quote, as in """"a""",
                    // would seem to close at once.
                    at += 2;
                    column += 2;
                }
            }
            break;
        }
        case In::Comment:
            if (byte == '\n') {
                in = In::Toml;
                // lastSign still holds the hash here; without this reset a quoted key on the next
                // line would not be seen as a string.
                lastSign = '\n';
            }
            break;
        case In::Basic:
        case In::Literal:
            // A line break ends a single-line string as its quote does, so that a forgotten quote
            // does not hide the lines below from the scan.
            if (text[at] == '\n' || text[at] == (in == In::Basic ? '"' : '\'')) {
                in = In::Toml;
                lastSign = static_cast<char>(byte);
            } else if (in == In::Basic && byte == '\\' && at + 1 < text.size() &&
                       text[at + 1] != '\n') {
                // Skips the escaped character, so that \" does not close the string. A backslash
                // before a line break is left alone, because the loop has to count that break.
                ++at;
                ++column;
            }
            break;
        case In::MultiLiteral:
        case In::MultiBasic: {
            const char quote = in == In::MultiBasic ? '"' : '\'';
            if (byte == static_cast<unsigned char>(quote) && isQuote(at, quote, 3)) {
                // One or two quotes may stand right before the closing three, so the whole run is
                // taken: for a"""" the run is 4, at moves 3 on to the last quote, and the loop
                // steps past it.
                const std::size_t run = closingRun(at, quote);
                at += run - 1;
                column += static_cast<int>(run) - 1;
                in = In::Toml;
                lastSign = quote;
            } else if (in == In::MultiBasic && byte == '\\' && at + 1 < text.size()) {
                // Looks past spaces and tabs, since a backslash still ends its line when blanks
                // stand between it and the line break.
                std::size_t next = at + 1;
                while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
                    ++next;
                if (next < text.size() && (text[next] == '\n' || text[next] == '\r')) {
                    // A line-ending backslash: the whitespace that follows goes.
                    while (next < text.size() &&
                           std::string_view(" \t\r\n").find(text[next]) != std::string_view::npos) {
                        if (text[next] == '\n') {
                            ++line;
                            column = 0;
                        } else {
                            ++column;
                        }
                        ++next;
                    }
                    // Puts at on the last blank, from which the loop steps to the first character
                    // of the text. Only that character can be refused: in a line that begins with
                    // two spaces and é it is at column 3, while an é further on is ordinary text.
                    at = next - 1;
                    if (next < text.size() && static_cast<unsigned char>(text[next]) >= 0x80) {
                        ++column;
                        return refused("au début de la ligne qui suit une barre oblique inverse "
                                       "de fin de ligne");
                    }
                } else {
                    // Any other escape: the next character is skipped, so an escaped quote does
                    // not count towards the closing three.
                    ++at;
                    ++column;
                }
            }
            break;
        }
        }
    }
    return std::nullopt;
}

// The keys that a table may hold; any other is refused, so that a typo never
// silently keeps a default.
void OnlyKeys(const toml::table& table, std::string_view path,
              std::initializer_list<std::string_view> known) {
    // The error points at the key itself rather than at its value. Several unknown keys in one
    // table give one error, for the first in the table's order, which is by name and not by place
    // in the text.
    for (const auto& [key, node] : table) {
        bool isKnown = false;
        for (const std::string_view name : known)
            isKnown = isKnown || key.str() == name;
        if (!isKnown)
            Refuse(Joined(path, key.str()), key.source(), "clé inconnue");
    }
}

const toml::table* TableAt(const toml::table& parent, std::string_view path,
                           std::string_view name) {
    const toml::node* node = parent.get(name);
    if (node == nullptr)
        return nullptr;
    if (!node->is_table())
        Refuse(Joined(path, name), node->source(), "table attendue");
    return node->as_table();
}

void ReadWhole(const toml::table& table, std::string_view path, std::string_view name,
               std::int64_t least, std::int64_t most, std::int64_t& value) {
    // value is written only once the number has passed, and keeps what it held when the key is
    // absent. Both bounds belong to the range. A float is refused even when whole, so trames = 3.0
    // fails.
    const toml::node* node = table.get(name);
    if (node == nullptr)
        return;
    const std::string key = Joined(path, name);
    if (!node->is_integer())
        Refuse(key, node->source(), "nombre entier attendu");
    const std::int64_t read = node->as_integer()->get();
    if (read < least || read > most)
        Refuse(key, node->source(),
               "valeur " + std::to_string(read) + " hors limites : de " + std::to_string(least) +
                   " à " + std::to_string(most) + " attendu");
    value = read;
}

void ReadInt(const toml::table& table, std::string_view path, std::string_view name,
             std::int64_t least, std::int64_t most, int& value) {
    std::int64_t read = value;
    ReadWhole(table, path, name, least, most, read);
    // The cast loses nothing as long as least and most fit an int, as they do in the calls here
    // (at most 1000); for an absent key it puts back the value that came in.
    value = static_cast<int>(read);
}

void ReadMs(const toml::table& table, std::string_view path, std::string_view name,
            std::int64_t least, milliseconds& value) {
    std::int64_t read = value.count();
    ReadWhole(table, path, name, least, LongestMs, read);
    value = milliseconds(read);
}

void ReadBool(const toml::table& table, std::string_view path, std::string_view name, bool& value) {
    const toml::node* node = table.get(name);
    if (node == nullptr)
        return;
    if (!node->is_boolean())
        Refuse(Joined(path, name), node->source(), "booléen attendu : true ou false");
    value = node->as_boolean()->get();
}

// A bound or margin of a limit: a number, whole or not, positive or nil; a
// bound may be infinite on its own side, where it is no bound.
void ReadLimitNumber(const toml::table& table, std::string_view path, std::string_view name,
                     double noBound, double& value) {
    const toml::node* node = table.get(name);
    if (node == nullptr)
        return;
    const std::string key = Joined(path, name);
    double read = 0;
    if (node->is_integer())
        read = static_cast<double>(node->as_integer()->get());
    else if (node->is_floating_point())
        read = node->as_floating_point()->get();
    else
        Refuse(key, node->source(), "nombre attendu");
    // noBound says which infinity is allowed: -inf for min, inf for max. marge passes 0, which is
    // no infinity, so neither is allowed there. max = -inf does not match here and is refused
    // below, as is nan, which equals nothing and is not finite.
    if (read == noBound && std::isinf(noBound)) {
        value = read;
        return;
    }
    if (!std::isfinite(read) || read < 0)
        Refuse(key, node->source(),
               "valeur " + Number(read) + " hors limites : un nombre positif ou nul" +
                   (noBound > 0   ? " ou inf"
                    : noBound < 0 ? " ou -inf"
                                  : "") +
                   " attendu");
    value = read;
}

void ReadLimit(const toml::table& parent, std::string_view path, std::string_view name,
               ValueLimit& limit) {
    const toml::table* table = TableAt(parent, path, name);
    if (table == nullptr)
        return;
    const std::string key = Joined(path, name);
    OnlyKeys(*table, key, {"min", "max", "marge"});
    // Reads into a copy that starts from the current limit, so min and max are compared after the
    // defaults have filled the gaps. For debit_pourcent (70 to 120 by default), max = 60 alone is
    // refused because min stays at 70; with no min in the text, the error points at the table.
    ValueLimit read = limit;
    ReadLimitNumber(*table, key, "min", -Infinity, read.low);
    ReadLimitNumber(*table, key, "max", Infinity, read.high);
    ReadLimitNumber(*table, key, "marge", 0, read.margin);
    if (read.low > read.high) {
        const toml::node* low = table->get("min");
        Refuse(key + ".min", low != nullptr ? low->source() : table->source(),
               "min (" + Number(read.low) + ") au-dessus de max (" + Number(read.high) + ")");
    }
    limit = read;
}

void ReadTiming(const toml::table& parent, std::string_view path, std::string_view name,
                ModeTiming& timing) {
    const toml::table* table = TableAt(parent, path, name);
    if (table == nullptr)
        return;
    const std::string key = Joined(path, name);
    OnlyKeys(*table, key, {"demarrage_ms", "trame_ms", "marge_ms"});
    ReadMs(*table, key, "demarrage_ms", 0, timing.start);
    // At least 1, unlike the other two: the time allowed for a reading grows by trame_ms for each
    // frame asked for, and 0 would leave demarrage_ms alone whatever trames says.
    ReadMs(*table, key, "trame_ms", 1, timing.frame);
    ReadMs(*table, key, "marge_ms", 0, timing.margin);
}

void ReadModels(const toml::node& node, std::vector<BoxModel>& models) {
    const toml::array* array = node.as_array();
    // Tested first because is_array_of_tables() is false for an empty array too, and the general
    // message would then hide the real cause.
    if (array != nullptr && array->empty())
        Refuse("modeles", node.source(), "au moins un modèle attendu");
    if (array == nullptr || !array->is_array_of_tables())
        Refuse("modeles", node.source(), "tableau de tables [[modeles]] attendu");
    std::vector<BoxModel> read;
    // Index of the model that gave each description. It spans all the models, so that a USB
    // description can point to one model only.
    std::map<std::string, std::size_t> modelOf;
    for (std::size_t index = 0; index < array->size(); ++index) {
        const toml::table& table = *array->get(index)->as_table();
        const std::string key = "modeles[" + std::to_string(index) + "]";
        OnlyKeys(table, key, {"descriptions_usb", "compteurs"});
        BoxModel model;
        const toml::node* descriptions = table.get("descriptions_usb");
        if (descriptions == nullptr)
            Refuse(key + ".descriptions_usb", table.source(), "clé manquante");
        const toml::array* list = descriptions->as_array();
        if (list == nullptr || list->empty() || !list->is_homogeneous(toml::node_type::string))
            Refuse(key + ".descriptions_usb", descriptions->source(),
                   "tableau de textes non vide attendu");
        for (const toml::node& description : *list) {
            const std::string& text = description.as_string()->get();
            if (text.empty())
                Refuse(key + ".descriptions_usb", description.source(), "description vide");
            // emplace leaves the first entry in place on a duplicate, so the message names the
            // earlier model: a text in modeles[0] and again in modeles[1] is reported as given to
            // modeles[0]. A repeat inside one model is refused too.
            const auto [earlier, fresh] = modelOf.emplace(text, index);
            if (!fresh)
                Refuse(key + ".descriptions_usb", description.source(),
                       "description " + Quoted(text) + " déjà donnée à modeles[" +
                           std::to_string(earlier->second) + "]");
            model.usbDescriptions.push_back(text);
        }
        // ReadInt would quietly keep the initial value of model.meters for an absent key; a given
        // model has no default to fall back on, so the key must be there.
        if (table.get("compteurs") == nullptr)
            Refuse(key + ".compteurs", table.source(), "clé manquante");
        ReadInt(table, key, "compteurs", 1, 2, model.meters);
        read.push_back(std::move(model));
    }
    models = std::move(read);
}

std::string TextList(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const std::string& text : texts)
        list += (list.size() > 1 ? ", " : "") + Quoted(text);
    return list + "]";
}

std::vector<std::string> LabelFieldNames(const std::vector<LabelField>& fields) {
    std::vector<std::string> names;
    names.reserve(fields.size());
    // The reverse of the names in ReadLabelRule. A value other than SerialNumber is written as
    // lot, so another kind of field needs its name in both places.
    for (const LabelField field : fields)
        names.emplace_back(field == LabelField::SerialNumber ? "numero_serie" : "lot");
    return names;
}

// A list of texts, each non-empty, none given twice.
void ReadTexts(const toml::table& table, std::string_view path, std::string_view name,
               std::vector<std::string>& texts) {
    const toml::node* node = table.get(name);
    if (node == nullptr)
        return;
    const std::string key = Joined(path, name);
    const toml::array* array = node->as_array();
    // is_homogeneous() is false for an empty array, which is allowed here: operateurs = [] gives
    // an empty list in place of the earlier one.
    if (array == nullptr || (!array->empty() && !array->is_homogeneous(toml::node_type::string)))
        Refuse(key, node->source(), "tableau de textes attendu");
    std::vector<std::string> read;
    for (const toml::node& item : *array) {
        const std::string& text = item.as_string()->get();
        if (text.empty())
            Refuse(key, item.source(), "texte vide");
        if (std::find(read.begin(), read.end(), text) != read.end())
            Refuse(key, item.source(), Quoted(text) + " donné deux fois");
        read.push_back(text);
    }
    texts = std::move(read);
}

void ReadLabelRule(const toml::table& production, LabelRule& rule) {
    if (const toml::node* pattern = production.get("etiquette_motif")) {
        if (!pattern->is_string())
            Refuse("production.etiquette_motif", pattern->source(), "texte attendu");
        rule.pattern = pattern->as_string()->get();
    }
    if (const toml::node* fields = production.get("etiquette_champs")) {
        std::vector<std::string> names;
        ReadTexts(production, "production", "etiquette_champs", names);
        // The order of the names is kept, because the nth field says what the nth group of the
        // pattern holds. ReadTexts has already refused a field given twice.
        rule.fields.clear();
        for (const std::string& name : names) {
            if (name == "numero_serie")
                rule.fields.push_back(LabelField::SerialNumber);
            else if (name == "lot")
                rule.fields.push_back(LabelField::Lot);
            else
                Refuse("production.etiquette_champs", fields->source(),
                       "champ " + Quoted(name) + " inconnu : \"numero_serie\" ou \"lot\" attendu");
        }
    }
    // Runs even when neither key is given, since the rule may mix a pattern of the text with
    // default fields or the reverse, and the two have to fit together. The error names
    // etiquette_motif in either case, and points at the production table when the text has no
    // pattern.
    if (const std::string error = boxcheck::LabelRuleError(rule); !error.empty()) {
        const toml::node* pattern = production.get("etiquette_motif");
        Refuse("production.etiquette_motif",
               pattern != nullptr ? pattern->source() : production.source(), error);
    }
    ReadBool(production, "production", "scan_etiquette_obligatoire", rule.required);
}

// A print queue's name, as the print server takes it: printable, with no
// space, slash or hash.
bool ValidQueueName(std::string_view name) {
    // The length is in bytes. The cast matters where char is signed: a byte of an accented letter
    // would be negative and fail the test against 0x20. An empty name passes, and is how a profile
    // asks for no labels.
    return name.size() <= 127 && std::all_of(name.begin(), name.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte > 0x20 && byte != 0x7F && c != '/' && c != '#';
           });
}

void ReadProduction(const toml::table& production, StationProfile& profile) {
    OnlyKeys(production, "production",
             {"echecs_avant_quarantaine", "scan_etiquette_obligatoire", "etiquette_motif",
              "etiquette_champs", "operateurs", "boitiers_reference", "verification_banc_heures",
              "acquittement_rejet", "imprimante_etiquettes"});
    ReadInt(production, "production", "echecs_avant_quarantaine", 1, MostFailuresBeforeQuarantine,
            profile.failuresBeforeQuarantine);
    ReadLabelRule(production, profile.label);
    ReadTexts(production, "production", "operateurs", profile.operators);
    ReadTexts(production, "production", "boitiers_reference", profile.referenceBoxes);
    ReadInt(production, "production", "verification_banc_heures", 0, std::int64_t{24} * 7,
            profile.benchCheckHours);
    ReadBool(production, "production", "acquittement_rejet", profile.rejectAcknowledgement);
    if (const toml::node* printer = production.get("imprimante_etiquettes")) {
        if (!printer->is_string())
            Refuse("production.imprimante_etiquettes", printer->source(), "texte attendu");
        const std::string& name = printer->as_string()->get();
        if (!ValidQueueName(name))
            Refuse("production.imprimante_etiquettes", printer->source(),
                   "nom de file d'impression invalide : sans espace, « / » ni « # »");
        profile.labelPrinter = name;
    }
}

void ReadChip(const toml::table& root, ExpectedChipConfiguration& chip) {
    const toml::table* table = TableAt(root, {}, "puce");
    if (table == nullptr)
        return;
    OnlyKeys(*table, "puce", {"cbus0_es", "cbus1_es", "numero_serie", "somme_controle_valide"});
    ReadBool(*table, "puce", "cbus0_es", chip.cbus0Io);
    ReadBool(*table, "puce", "cbus1_es", chip.cbus1Io);
    ReadBool(*table, "puce", "somme_controle_valide", chip.checksum);
    if (const toml::node* pattern = table->get("numero_serie")) {
        if (!pattern->is_string())
            Refuse("puce.numero_serie", pattern->source(), "texte attendu");
        const std::string& text = pattern->as_string()->get();
        if (text.empty())
            Refuse("puce.numero_serie", pattern->source(), "expression régulière vide");
        // Compiled for its errors alone: the profile keeps the text. A bad pattern is thus refused
        // with its line, instead of throwing where the pattern is first used.
        try {
            const std::regex compiled(text, std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            Refuse("puce.numero_serie", pattern->source(),
                   std::string("expression régulière invalide : ") + error.what());
        }
        chip.serialPattern = text;
    }
}

std::vector<std::string> DescriptionsOf(const std::vector<BoxModel>& models) {
    std::vector<std::string> descriptions;
    for (const BoxModel& model : models)
        descriptions.insert(descriptions.end(), model.usbDescriptions.begin(),
                            model.usbDescriptions.end());
    return descriptions;
}

StationProfile Read(const toml::table& root) {
    StationProfile profile = DefaultStationProfile();
    OnlyKeys(root, {},
             {"lecture", "compteur", "silence", "commutation_ms", "puce", "production", "modeles"});
    if (const toml::table* reading = TableAt(root, {}, "lecture")) {
        OnlyKeys(*reading, "lecture", {"trames", "historique", "standard"});
        ReadInt(*reading, "lecture", "trames", 1, MostFrames, profile.frames);
        ReadTiming(*reading, "lecture", "historique", profile.historique);
        ReadTiming(*reading, "lecture", "standard", profile.standard);
    }
    if (const toml::table* meter = TableAt(root, {}, "compteur")) {
        OnlyKeys(*meter, "compteur",
                 {"premier_octet_ms", "premiere_trame_valide_ms", "trames_lues", "trames_invalides",
                  "debit_pourcent"});
        ReadLimit(*meter, "compteur", "premier_octet_ms", profile.meter.firstByteMs);
        ReadLimit(*meter, "compteur", "premiere_trame_valide_ms", profile.meter.firstValidFrameMs);
        ReadLimit(*meter, "compteur", "trames_lues", profile.meter.framesRead);
        ReadLimit(*meter, "compteur", "trames_invalides", profile.meter.framesFailing);
        ReadLimit(*meter, "compteur", "debit_pourcent", profile.meter.ratePercent);
        // The check gives up on a silent meter at this bound: a whole
        // number of milliseconds that a timer can hold.
        const double firstByte = profile.meter.firstByteMs.high;
        // Applies only when the text has this table, and is stricter than ReadLimit: 1500 passes,
        // while 0, 1500.5 and inf, which ReadLimit allows as a max, are refused.
        if (const toml::table* limit = TableAt(*meter, "compteur", "premier_octet_ms");
            limit != nullptr && (firstByte < 1 || firstByte > static_cast<double>(LongestMs) ||
                                 firstByte != std::floor(firstByte))) {
            const toml::node* high = limit->get("max");
            Refuse("compteur.premier_octet_ms.max",
                   high != nullptr ? high->source() : limit->source(),
                   "valeur " + Number(firstByte) + " hors limites : un nombre entier de 1 à " +
                       std::to_string(LongestMs) +
                       " attendu, le délai du premier octet de la vérification");
        }
    }
    if (const toml::table* silence = TableAt(root, {}, "silence")) {
        OnlyKeys(*silence, "silence", {"duree_ms", "octets"});
        ReadMs(*silence, "silence", "duree_ms", 1, profile.silence);
        ReadLimit(*silence, "silence", "octets", profile.silenceBytes);
    }
    ReadLimit(root, {}, "commutation_ms", profile.switchingMs);
    ReadChip(root, profile.chip);
    if (const toml::table* production = TableAt(root, {}, "production"))
        ReadProduction(*production, profile);
    if (const toml::node* models = root.get("modeles"))
        ReadModels(*models, profile.models);
    // Must come after ReadModels: taken earlier, the chip would be expected to carry a description
    // of the default models rather than of those given.
    profile.chip.descriptions = DescriptionsOf(profile.models);
    return profile;
}

// The example's lines of a limit: its finite bounds and its margin, each
// with what it does.
void WriteLimit(std::ostringstream& out, std::string_view key, std::string_view what,
                std::string_view unit, const ValueLimit& limit) {
    out << "\n# " << what << '\n' << '[' << key << "]\n";
    // An infinite bound is left out. Reading the example back then keeps the default, which is
    // that same infinity.
    if (std::isfinite(limit.low))
        out << "min = " << Number(limit.low) << "  # borne basse (" << unit << ")\n";
    if (std::isfinite(limit.high))
        out << "max = " << Number(limit.high) << "  # borne haute (" << unit << ")\n";
    out << "marge = " << Number(limit.margin) << "  # bande « limite » en deçà des bornes (" << unit
        << ")\n";
}

void WriteTiming(std::ostringstream& out, std::string_view key, std::string_view mode,
                 const ModeTiming& timing) {
    out << "\n[" << key << "]\n"
        << "# Temps d'ouverture de la ligne et d'arrivée du flux en " << mode << " (ms).\n"
        << "demarrage_ms = " << timing.start.count() << '\n'
        << "# Durée de la plus longue trame avec sa pause en " << mode << " (ms) ; la lecture\n"
        << "# a demarrage_ms + trame_ms × (trames + 1) pour voir ses trames.\n"
        << "trame_ms = " << timing.frame.count() << '\n'
        << "# Un compteur dont les trames arrivent à moins de marge_ms de ce délai est\n"
        << "# « limite » (ms).\n"
        << "marge_ms = " << timing.margin.count() << '\n';
}

} // namespace

// The single source of the defaults: Read starts from it and ExampleProfileText writes it out.
// Changing a value here changes that text, and with it the hash that the records carry for the
// built-in profile.
StationProfile DefaultStationProfile() {
    StationProfile profile;
    profile.models = {
        {.usbDescriptions = {"Interface USB -> Compteur", "Interface XBEE -> Compteur"},
         .meters = 2},
        {.usbDescriptions = {"Interface USB 1 TIC"}, .meters = 1},
    };
    // The frame times below come from the longest frames: 360 / 120 = 3 s and 2400 / 960 = 2.5 s.
    // With 3 frames the limits are 3000 + 3000 × (3 + 1) = 15000 ms in Historique and 2000 + 2500
    // × (3 + 1) = 12000 ms in Standard.
    profile.frames = 3;
    // 15 s in Historique and 12 s in Standard for 3 frames: the longest
    // frame is 360 characters at 1200 bit/s, 2400 at 9600 bit/s.
    profile.historique = {
        .start = milliseconds(3000), .frame = milliseconds(3000), .margin = milliseconds(3000)};
    profile.standard = {
        .start = milliseconds(2000), .frame = milliseconds(2500), .margin = milliseconds(2500)};
    // A passing value is limite when it lies less than the margin from a bound: with max 1000 and
    // margin 300, 600 ms passes plainly, 800 ms is limite and 1001 ms fails.
    profile.meter.firstByteMs = Limit(-Infinity, 1000, 300);
    profile.meter.firstValidFrameMs = Limit(-Infinity, 15000, 5000);
    profile.meter.framesRead = Limit(-Infinity, 40, 30);
    // Any frame that fails makes the meter limite.
    profile.meter.framesFailing = Limit(-Infinity, 20, 20);
    profile.meter.ratePercent = Limit(70, 120, 10);
    profile.silence = milliseconds(2000);
    // With bound and margin both at 0, no byte passes plainly and a single byte fails.
    profile.silenceBytes = Limit(-Infinity, 0, 0);
    profile.switchingMs = Limit(-Infinity, 1000, 500);
    // The serial number's pattern stays the chip's own: eight capitals and
    // digits, as on the simulated boxes ("SIM00001").
    profile.chip.descriptions = DescriptionsOf(profile.models);
    profile.failuresBeforeQuarantine = 3;
    profile.label = LabelRule();
    profile.operators.clear();
    profile.referenceBoxes.clear();
    profile.benchCheckHours = 8;
    profile.rejectAcknowledgement = true;
    profile.labelPrinter.clear();
    return profile;
}

std::string ProfileErrorText(const ProfileError& error, std::string_view source) {
    std::string text(source);
    // A line of 0 stands for no known place and is left out. The column appears only when there is
    // no key: a fault in lecture.trames gives "F, ligne 4, clé lecture.trames : …", a syntax fault
    // "F, ligne 4, colonne 7 : …".
    if (error.line > 0)
        text += ", ligne " + std::to_string(error.line);
    if (!error.key.empty())
        text += ", clé " + error.key;
    else if (error.column > 0)
        text += ", colonne " + std::to_string(error.column);
    return text + " : " + error.message;
}

ProfileParse ParseStationProfile(std::string_view text) {
    ProfileParse parse;
    if (std::optional<ProfileError> error = NonAsciiOutsideText(text)) {
        parse.error = std::move(*error);
        return parse;
    }
    try {
        const toml::table root = toml::parse(text);
        // profile is assigned only when Read returns; a Refused thrown inside leaves it as it was,
        // so that error alone is filled.
        parse.profile = Read(root);
    } catch (const toml::parse_error& error) {
        parse.error = {{},
                       static_cast<int>(error.source().begin.line),
                       static_cast<int>(error.source().begin.column),
                       "syntaxe TOML : " + std::string(error.description())};
    } catch (const Refused& refused) {
        parse.error = refused.error;
    }
    return parse;
}

// Writes the keys that the readers know with their defaults, so that the text reads back as the
// default profile; a new key needs its line here. The built-in profile's hash is taken over this
// text, so even a changed comment in it gives another hash.
std::string ExampleProfileText() {
    const StationProfile profile = DefaultStationProfile();
    std::ostringstream out;
    out << "# Profil de station de QUALVEN tests : les modèles d'interface, les trames\n"
           "# demandées, les limites des mesures et la configuration attendue de la puce.\n"
           "# À donner par --profil FICHIER ou par le réglage station/profil.\n"
           "#\n"
           "# Une clé absente garde sa valeur par défaut, celle de ce fichier ; une clé\n"
           "# inconnue est refusée. Une limite fait passer une valeur de min à max, bornes\n"
           "# comprises ; une borne absente garde sa valeur par défaut, inf ou -inf\n"
           "# l'enlève. Une valeur qui passe est « limite » à moins de marge d'une borne.\n"
           "\n[lecture]\n"
           "# Trames valides consécutives demandées à chaque compteur ; --frames la\n"
           "# remplace pour une vérification.\n"
        << "trames = " << profile.frames << '\n';
    // Comes after trames: once the header [lecture.historique] is written, a plain key would
    // belong to that table.
    WriteTiming(out, "lecture.historique", "Historique", profile.historique);
    WriteTiming(out, "lecture.standard", "Standard", profile.standard);
    WriteLimit(out, "compteur.premier_octet_ms",
               "De la commutation vers un compteur à son premier octet (ms) ; max est aussi\n"
               "# le délai au bout duquel la vérification déclare le compteur muet.",
               "ms", profile.meter.firstByteMs);
    WriteLimit(out, "compteur.premiere_trame_valide_ms",
               "De la commutation vers un compteur à sa première trame valide (ms).", "ms",
               profile.meter.firstValidFrameMs);
    WriteLimit(out, "compteur.trames_lues", "Trames lues sur un compteur.", "trames",
               profile.meter.framesRead);
    WriteLimit(out, "compteur.trames_invalides", "Trames invalides lues sur un compteur.", "trames",
               profile.meter.framesFailing);
    WriteLimit(out, "compteur.debit_pourcent",
               "Débit de la ligne d'un compteur, en pourcentage du débit nominal du mode\n"
               "# (120 octets/s en Historique, 960 octets/s en Standard).",
               "%", profile.meter.ratePercent);
    out << "\n[silence]\n"
           "# Durée pendant laquelle la ligne doit rester muette, aucun compteur routé (ms).\n"
        << "duree_ms = " << profile.silence.count() << '\n';
    WriteLimit(out, "silence.octets", "Octets reçus pendant ce silence.", "octets",
               profile.silenceBytes);
    WriteLimit(out, "commutation_ms", "Durée d'une demande de commutation à la puce (ms).", "ms",
               profile.switchingMs);
    // The two patterns are written between apostrophes, so that backslashes stay as they are; this
    // holds as long as the default patterns contain no apostrophe. The lists and the printer's
    // name go through Quoted, which escapes.
    out << "\n# Configuration attendue de la puce USB ; sa description USB doit être celle\n"
           "# d'un des modèles ci-dessous.\n"
           "[puce]\n"
           "# CBUS0 en mode entrée-sortie (true ou false).\n"
        << "cbus0_es = " << (profile.chip.cbus0Io ? "true" : "false") << '\n'
        << "# CBUS1 en mode entrée-sortie (true ou false).\n"
        << "cbus1_es = " << (profile.chip.cbus1Io ? "true" : "false") << '\n'
        << "# Expression régulière (ECMAScript) que tout le numéro de série USB doit suivre ;\n"
           "# entre apostrophes, une barre oblique inverse se lit telle quelle.\n"
        << "numero_serie = '" << profile.chip.serialPattern << "'\n"
        << "# La somme de contrôle de la mémoire de la puce doit être valide (true ou false).\n"
        << "somme_controle_valide = " << (profile.chip.checksum ? "true" : "false") << '\n'
        << "\n[production]\n"
           "# Vérifications échouées d'une même interface après lesquelles elle part en\n"
           "# quarantaine.\n"
        << "echecs_avant_quarantaine = " << profile.failuresBeforeQuarantine << '\n'
        << "# L'étiquette de l'interface doit être scannée avant sa vérification (true ou\n"
           "# false) ; sans elle, la vérification est NON CONFORME.\n"
        << "scan_etiquette_obligatoire = " << (profile.label.required ? "true" : "false") << '\n'
        << "# Expression régulière (ECMAScript) que toute l'étiquette scannée doit suivre ;\n"
           "# ses groupes, dans l'ordre, donnent les champs d'etiquette_champs.\n"
        << "etiquette_motif = '" << profile.label.pattern << "'\n"
        << "# Ce que tient chaque groupe : \"numero_serie\" (comparé au n° de série USB de\n"
           "# la puce) ou \"lot\" (n° d'ordre de fabrication ou de lot, enregistré).\n"
        << "etiquette_champs = " << TextList(LabelFieldNames(profile.label.fields)) << '\n'
        << "# Les opérateurs qui peuvent s'identifier au banc ; tout nom si vide.\n"
        << "operateurs = " << TextList(profile.operators) << '\n'
        << "# Les n° de série USB des interfaces de référence (connues bonnes) qui\n"
           "# vérifient le banc en début de poste ; aucune vérification si vide.\n"
        << "boitiers_reference = " << TextList(profile.referenceBoxes) << '\n'
        << "# Heures après lesquelles le banc doit être vérifié de nouveau (0 : une fois\n"
           "# par poste).\n"
        << "verification_banc_heures = " << profile.benchCheckHours << '\n'
        << "# Un verdict NON CONFORME reste affiché jusqu'à ce que l'opérateur confirme\n"
           "# la mise au rebut de l'interface (true ou false).\n"
        << "acquittement_rejet = " << (profile.rejectAcknowledgement ? "true" : "false") << '\n'
        << "# La file d'impression (CUPS) des étiquettes des interfaces CONFORMES ;\n"
           "# aucune étiquette imprimée si vide.\n"
        << "imprimante_etiquettes = " << Quoted(profile.labelPrinter) << '\n'
        << "\n# Les modèles d'interface : les descriptions USB qui le reconnaissent et ses\n"
           "# compteurs (1 ou 2). Des modèles donnés remplacent tous ceux-ci.\n";
    for (const BoxModel& model : profile.models) {
        out << "[[modeles]]\n"
               "# Descriptions USB du modèle, comparées exactement.\n"
               "descriptions_usb = [";
        for (std::size_t index = 0; index < model.usbDescriptions.size(); ++index)
            out << (index == 0 ? "" : ", ") << Quoted(model.usbDescriptions[index]);
        out << "]\n"
               "# Compteurs derrière l'interface : 1 ou 2.\n"
            << "compteurs = " << model.meters << "\n\n";
    }
    std::string text = out.str();
    // Each model ends with an empty line; dropping the last character leaves the text with a
    // single line break at its end.
    text.pop_back();
    return text;
}

} // namespace station
