/*
 * Builds the SQL text behind the report's totals, profiles, yield, defects, measurement
 * statistics, histogram and list of checks. The functions keep no state and run nothing:
 * ReportSource's readers execute the text and take the result columns by position, so a change in
 * a SELECT list must be matched there. Yield, Defects, Measurements and Histogram share the
 * Production filter, while Totals, Profiles and Checks also take in the checks of reference boxes.
 */
#include "report_queries.h"

#include "records/record_columns.h"

#include <array>
#include <charconv>

namespace report::queries {

namespace {

// The production checks of the period: the checks of reference boxes prove
// the bench, not the boxes made.
constexpr char Production[] = "b.date BETWEEN ?1 AND ?2 AND b.verification_banc = ''";

// Shortest text that reads back as the same double, with a point as decimal mark whatever the
// locale; a decimal comma would break the SQL it is pasted into.
std::string NumberText(double value) {
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    // to_chars writes no terminating zero, so the string is built up to end.
    return error == std::errc() ? std::string(text.data(), end) : std::string("0");
}

} // namespace

// The first count takes in reference boxes, the passed and failed ones do not: 10 checks with 2 of
// reference boxes, 7 CONFORME and 1 NON CONFORME give 10, 2, 7, 1. A sum over no rows is NULL,
// which coalesce turns into 0; the two days stay NULL for an empty period.
std::string Totals() {
    return "SELECT count(*),\n"
           "       coalesce(sum(CASE WHEN b.verification_banc <> '' THEN 1 ELSE 0 END), 0),\n"
           "       coalesce(sum(CASE WHEN b.verification_banc = '' AND b.verdict = 'CONFORME'\n"
           "                         THEN 1 ELSE 0 END), 0),\n"
           "       coalesce(sum(CASE WHEN b.verification_banc = '' AND b.verdict = 'NON "
           "CONFORME'\n"
           "                         THEN 1 ELSE 0 END), 0),\n"
           "       min(b.date), max(b.date)\n"
           "FROM bilans b\n"
           "WHERE b.date BETWEEN ?1 AND ?2";
}

// Grouping by name and fingerprint gives a profile whose content changed under the same name one
// row for each fingerprint.
std::string Profiles() {
    return "SELECT b.profil, b.profil_empreinte, count(*), min(b.date), max(b.date)\n"
           "FROM bilans b\n"
           "WHERE b.date BETWEEN ?1 AND ?2\n"
           "GROUP BY b.profil, b.profil_empreinte";
}

// Each box counts once, in the day, bench and operator of its first check of
// the period; a box without a serial number cannot be followed and is left out.
std::string Yield() {
    // controles numbers a box's checks from both ends, with identifiant settling equal times;
    // boitiers then folds them into one row, where max() picks the only non-NULL value of the
    // first check. A box that fails try 1 on Monday and passes try 2 on Tuesday counts under
    // Monday with bon_premier 0, bon_final 1 and reessais 1.
    return std::string("WITH controles AS (\n"
                       "  SELECT b.numero_serie, b.date, b.poste, b.operateur, b.verdict, "
                       "b.essai, b.quarantaine,\n"
                       "         row_number() OVER (PARTITION BY b.numero_serie\n"
                       "                            ORDER BY b.date, b.heure, b.identifiant) AS "
                       "du_debut,\n"
                       "         row_number() OVER (PARTITION BY b.numero_serie\n"
                       "                            ORDER BY b.date DESC, b.heure DESC, "
                       "b.identifiant DESC) AS de_la_fin\n"
                       "  FROM bilans b\n"
                       "  WHERE ") +
           Production +
           "\n"
           "    AND b.verdict IN ('CONFORME', 'NON CONFORME') AND b.numero_serie <> ''\n"
           "),\n"
           "boitiers AS (\n"
           "  SELECT c.numero_serie,\n"
           "         max(CASE WHEN c.du_debut = 1 THEN c.date END) AS jour,\n"
           "         max(CASE WHEN c.du_debut = 1 THEN c.poste END) AS poste,\n"
           "         max(CASE WHEN c.du_debut = 1 THEN c.operateur END) AS operateur,\n"
           "         max(CASE WHEN c.essai = 1 AND c.verdict = 'CONFORME' THEN 1 ELSE 0 END)\n"
           "           AS bon_premier,\n"
           "         max(CASE WHEN c.de_la_fin = 1 AND c.verdict = 'CONFORME' THEN 1 ELSE 0 END)\n"
           "           AS bon_final,\n"
           "         sum(CASE WHEN c.essai > 1 THEN 1 ELSE 0 END) AS reessais,\n"
           "         max(CASE WHEN c.quarantaine <> '' THEN 1 ELSE 0 END) AS quarantaine\n"
           "  FROM controles c\n"
           "  GROUP BY c.numero_serie\n"
           ")\n"
           "SELECT jour, poste, operateur, count(*), sum(bon_premier), sum(bon_final),\n"
           "       sum(reessais), sum(quarantaine)\n"
           "FROM boitiers\n"
           "GROUP BY jour, poste, operateur";
}

// The failing step of a failed check: the first meter NON CONFORME with its
// reason; else the first measurement 'non conforme' (by its place in the
// check) with its name; else the record's own reason under "Bilan".
std::string Defects() {
    // The join condition takes the failing measurement of lowest rang. Without one, min() is NULL,
    // the comparison matches nothing and the LEFT JOIN still keeps the check, with m.etape NULL,
    // so that it falls to 'Bilan'. An inner join would lose these checks from the count.
    return std::string(
               "WITH echecs AS (\n"
               "  SELECT CASE WHEN b.compteur1_resultat = 'NON CONFORME' THEN 'Compteur 1'\n"
               "              WHEN b.compteur2_resultat = 'NON CONFORME' THEN 'Compteur 2'\n"
               "              WHEN m.etape IS NOT NULL THEN m.etape\n"
               "              ELSE 'Bilan' END AS etape,\n"
               "         CASE WHEN b.compteur1_resultat = 'NON CONFORME' THEN "
               "b.compteur1_raison\n"
               "              WHEN b.compteur2_resultat = 'NON CONFORME' THEN "
               "b.compteur2_raison\n"
               "              WHEN m.etape IS NOT NULL THEN m.nom\n"
               "              ELSE b.raison END AS raison\n"
               "  FROM bilans b\n"
               "  LEFT JOIN measurement m\n"
               "    ON m.identifiant_bilan = b.identifiant\n"
               "   AND m.rang = (SELECT min(f.rang) FROM measurement f\n"
               "                 WHERE f.identifiant_bilan = b.identifiant\n"
               "                   AND f.resultat = 'non conforme')\n"
               "  WHERE ") +
           Production +
           " AND b.verdict = 'NON CONFORME'\n"
           ")\n"
           "SELECT etape, raison, count(*) FROM echecs GROUP BY etape, raison";
}

// Two passes in one statement: the mean, then the squares of the deviations
// from it, so that the standard deviation keeps its digits whatever the
// values' size. The limits are those of the latest check.
std::string Measurements() {
    // carres is only the sum of squares; ReadMeasurements divides it and takes the root. Values 2,
    // 4 and 6 give a mean of 4 and carres 8. count and avg skip NULL values, but limites and
    // echecs count their rows too. A measurement with no value at all has no row in ecarts, hence
    // the LEFT JOIN.
    return std::string("WITH choisies AS (\n"
                       "  SELECT m.etape, m.nom, m.unite, m.valeur, m.bas, m.haut, m.resultat,\n"
                       "         b.date, b.heure, b.identifiant\n"
                       "  FROM measurement m JOIN bilans b ON b.identifiant = "
                       "m.identifiant_bilan\n"
                       "  WHERE ") +
           Production +
           "\n"
           "),\n"
           "sommes AS (\n"
           "  SELECT etape, nom, unite, count(valeur) AS n, avg(valeur) AS moyenne,\n"
           "         min(valeur) AS mini, max(valeur) AS maxi,\n"
           "         sum(CASE WHEN resultat = 'limite' THEN 1 ELSE 0 END) AS limites,\n"
           "         sum(CASE WHEN resultat = 'non conforme' THEN 1 ELSE 0 END) AS echecs\n"
           "  FROM choisies GROUP BY etape, nom, unite\n"
           "),\n"
           "ecarts AS (\n"
           "  SELECT c.etape, c.nom, c.unite,\n"
           "         sum((c.valeur - s.moyenne) * (c.valeur - s.moyenne)) AS carres\n"
           "  FROM choisies c\n"
           "  JOIN sommes s ON s.etape = c.etape AND s.nom = c.nom AND s.unite = c.unite\n"
           "  WHERE c.valeur IS NOT NULL\n"
           "  GROUP BY c.etape, c.nom, c.unite\n"
           "),\n"
           "dernieres AS (\n"
           "  SELECT c.etape, c.nom, c.unite, c.bas, c.haut,\n"
           "         row_number() OVER (PARTITION BY c.etape, c.nom, c.unite\n"
           "                            ORDER BY c.date DESC, c.heure DESC, c.identifiant DESC)\n"
           "           AS rang\n"
           "  FROM choisies c\n"
           ")\n"
           "SELECT s.etape, s.nom, s.unite, s.n, s.moyenne, s.mini, s.maxi, e.carres,\n"
           "       d.bas, d.haut, s.limites, s.echecs\n"
           "FROM sommes s\n"
           "LEFT JOIN ecarts e ON e.etape = s.etape AND e.nom = s.nom AND e.unite = s.unite\n"
           "LEFT JOIN dernieres d\n"
           "  ON d.etape = s.etape AND d.nom = s.nom AND d.unite = s.unite AND d.rang = 1";
}

// from and width go into the text as numbers, while step, name and unit stay bound parameters. The
// space after the minus sign matters: a negative from would otherwise form "--", which starts an
// SQL comment. A width of 0 is replaced by 1 to avoid dividing by zero; with from 10 and width
// 0.5, the value 11.2 gives 2.4, class 2.
std::string Histogram(ReportSource::Dialect dialect, double from, double width) {
    // The values are at or above from: truncating is flooring. SQLite's CAST
    // truncates, PostgreSQL's rounds.
    const std::string offset =
        "(m.valeur - " + NumberText(from) + ") / " + NumberText(width > 0 ? width : 1);
    const std::string classIndex = dialect == ReportSource::Dialect::Sqlite
                                       ? "CAST(" + offset + " AS INTEGER)"
                                       : "CAST(floor(" + offset + ") AS integer)";
    // The filter must select the same rows as choisies in Measurements, whose minimum becomes
    // from: a wider one could let in values below it. A class without values yields no row.
    return "SELECT " + classIndex + " AS classe, count(*)\n" +
           "FROM measurement m JOIN bilans b ON b.identifiant = m.identifiant_bilan\n"
           "WHERE " +
           Production +
           " AND m.etape = ?3 AND m.nom = ?4 AND m.unite = ?5\n"
           "  AND m.valeur IS NOT NULL\n"
           "GROUP BY classe";
}

// Ordered in SQL, unlike the other queries, because EachCheck hands the rows on as they come and
// never holds them all to sort; identifiant fixes the order of checks made at the same time.
std::string Checks() {
    return "SELECT " + records::FieldList() +
           "\n"
           "FROM bilans b\n"
           "WHERE b.date BETWEEN ?1 AND ?2\n"
           "ORDER BY b.date, b.heure, b.identifiant";
}

} // namespace report::queries
