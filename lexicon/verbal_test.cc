#include "lexicon/verbal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lexicon/verbal_num.h"
#include "lexicon/verbal_utf8.h"

#ifdef KORAVEL_HAVE_ICU
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>
#endif

namespace {

// The text with every expression replaced, written and read in UTF-8.
std::string say(const std::string &utf8) {
    std::string cp;
    EXPECT_TRUE(lexdata::toCp1252(utf8, &cp)) << utf8;
    return verbaltext::toUtf8(verbaltext::replaceAll(cp));
}

std::string cardinal(uint64_t n, VbGender g = VB_MASCULINE) {
    char buf[VB_WORDS_MAX];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellCardinal(&out, n, g);
    EXPECT_TRUE(out.ok);
    return verbaltext::toUtf8(std::string(buf, out.len));
}

std::string ordinal(uint64_t n, VbGender g = VB_MASCULINE) {
    char buf[VB_WORDS_MAX];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellOrdinal(&out, n, g);
    EXPECT_TRUE(out.ok);
    return verbaltext::toUtf8(std::string(buf, out.len));
}

struct Case {
    const char *written;
    const char *said;
};

void expectAll(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(c.said, say(c.written)) << "written: " << c.written;
}

TEST(VerbalSpeller, WritesTheTraditionalSpelling) {
    const struct {
        uint64_t n;
        const char *said;
    } cases[] = {
        {0, "zéro"},
        {1, "un"},
        {16, "seize"},
        {17, "dix-sept"},
        {21, "vingt et un"},
        {22, "vingt-deux"},
        {71, "soixante et onze"},
        {77, "soixante-dix-sept"},
        {80, "quatre-vingts"},
        {81, "quatre-vingt-un"},
        {91, "quatre-vingt-onze"},
        {100, "cent"},
        {101, "cent un"},
        {200, "deux cents"},
        {280, "deux cent quatre-vingts"},
        {1000, "mille"},
        {1001, "mille un"},
        {2000, "deux mille"},
        {80000, "quatre-vingt mille"},
        {200000, "deux cent mille"},
        {1000000, "un million"},
        {200000000, "deux cents millions"},
        {80000000, "quatre-vingts millions"},
        {1000000000, "un milliard"},
        {1593072962, "un milliard cinq cent quatre-vingt-treize millions soixante-douze mille neuf cent soixante-deux"},
        {1000000000000ULL, "un billion"},
        {2000000000000000ULL, "deux billiards"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.said, cardinal(c.n)) << c.n;
    // Feminine: only the last "un" agrees ("vingt et une heures").
    EXPECT_EQ("une", cardinal(1, VB_FEMININE));
    EXPECT_EQ("vingt et une", cardinal(21, VB_FEMININE));
    EXPECT_EQ("mille une", cardinal(1001, VB_FEMININE));
    EXPECT_EQ("vingt et un mille une", cardinal(21001, VB_FEMININE));
}

TEST(VerbalSpeller, WritesOrdinals) {
    EXPECT_EQ("premier", ordinal(1));
    EXPECT_EQ("première", ordinal(1, VB_FEMININE));
    EXPECT_EQ("deuxième", ordinal(2));
    EXPECT_EQ("troisième", ordinal(3));
    EXPECT_EQ("quatrième", ordinal(4));
    EXPECT_EQ("cinquième", ordinal(5));
    EXPECT_EQ("neuvième", ordinal(9));
    EXPECT_EQ("onzième", ordinal(11));
    EXPECT_EQ("vingt et unième", ordinal(21));
    EXPECT_EQ("quatre-vingtième", ordinal(80));
    EXPECT_EQ("quatre-vingt-unième", ordinal(81));
    EXPECT_EQ("quatre-vingt-dixième", ordinal(90));
    EXPECT_EQ("centième", ordinal(100));
    EXPECT_EQ("deux centième", ordinal(200));
    EXPECT_EQ("millième", ordinal(1000));
    EXPECT_EQ("deux mille cinq cent quarantième", ordinal(2540));
    EXPECT_EQ("un millionième", ordinal(1000000));
    EXPECT_EQ("un milliardième", ordinal(1000000000));
    EXPECT_EQ("deux millionième", ordinal(2000000));
}

TEST(VerbalSpeller, NeverWritesPastItsBuffer) {
    char buf[8];
    VbOut out{buf, sizeof buf, 0, 1};
    vbSpellCardinal(&out, 777777777777777ULL, VB_MASCULINE);
    EXPECT_EQ(0, out.ok);
    EXPECT_LE(out.len, sizeof buf);
}

#ifdef KORAVEL_HAVE_ICU
// ICU's French spell-out, brought to our conventions: it joins "et" with
// hyphens ("vingt-et-un", the 1990 spelling) where we write the traditional
// "vingt et un". Where ICU is wrong, ours is brought to its form for the
// comparison: it leaves "cent" and "quatre-vingt" without their plural
// before the nouns "millions", "milliards", "billions" ("deux cent
// millions"), where the grammar has "deux cents millions" as at the end of
// a number (ICU's ordinals, not compared here, add "et" where none is said:
// "quatre-vingt-et-unième"). Beyond that the two must agree.
class IcuSpeller {
public:
    IcuSpeller() : format_(icu::URBNF_SPELLOUT, icu::Locale("fr"), status_) {}
    bool ok() const { return U_SUCCESS(status_); }
    // ICU's words for n in UTF-8, with "-et-" written " et ".
    const std::string &cardinal(int64_t n) {
        text_.remove();
        format_.format(n, text_);
        utf8_.clear();
        text_.toUTF8String(utf8_);
        for (size_t p; (p = utf8_.find("-et-")) != std::string::npos;) utf8_.replace(p, 4, " et ");
        return utf8_;
    }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format_;
    icu::UnicodeString text_;
    std::string utf8_;
};

// Our words for n in UTF-8 in a fixed buffer (the check runs two million
// times, under the sanitizers too: no allocation per number).
const char *ourCardinal(uint64_t n, char (&utf8)[2 * VB_WORDS_MAX]) {
    char cp[VB_WORDS_MAX];
    VbOut out{cp, sizeof cp, 0, 1};
    vbSpellCardinal(&out, n, VB_MASCULINE);
    uint32_t k = 0;
    for (uint32_t i = 0; i < out.len; i++) {
        const auto b = static_cast<uint8_t>(cp[i]);
        if (b < 0x80) {
            utf8[k++] = static_cast<char>(b);
        } else {  // é, è: Latin-1 letters
            utf8[k++] = static_cast<char>(0xC0 | (b >> 6));
            utf8[k++] = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    utf8[k] = 0;
    return utf8;
}

// Compares the speller with ICU over [first, last] and over a sample of
// count numbers below 10^15; the cardinals below two million are checked
// in four parts that run side by side.
class VerbalIcu : public ::testing::TestWithParam<int> {
protected:
    int compare(uint64_t first, uint64_t last, int samples) {
        IcuSpeller icu;
        EXPECT_TRUE(icu.ok());
        int failures = 0;
        char buf[2 * VB_WORDS_MAX];
        auto check = [&](uint64_t n) {
            std::string ours = ourCardinal(n, buf);
            if (n >= 100000000) {
                for (const char *plural : {"cents m", "cents b", "vingts m", "vingts b"}) {
                    for (size_t p; (p = ours.find(plural)) != std::string::npos;)
                        ours.erase(p + strlen(plural) - 3, 1);
                }
            }
            const std::string &theirs = icu.cardinal(static_cast<int64_t>(n));
            if (ours != theirs && ++failures <= 20) ADD_FAILURE() << n << ": ours " << ours << ", ICU " << theirs;
        };
        for (uint64_t n = first; n <= last; n++) {
            // Below 10^8 no plural can differ: compare without copies.
            if (strcmp(ourCardinal(n, buf), icu.cardinal(static_cast<int64_t>(n)).c_str()) != 0) check(n);
        }
        uint64_t x = 88172645463325252ULL + first;  // xorshift: a fixed sample
        for (int k = 0; k < samples; k++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            check(x % 1000000000000000ULL);
            check((x >> 20) % 1000000000ULL * 1000000ULL);  // round millions and milliards
        }
        return failures;
    }
};

TEST_P(VerbalIcu, AgreesWithIcuSpellOut) {
    const uint64_t part = static_cast<uint64_t>(GetParam());
    const uint64_t first = part * 500000, last = part == 3 ? 2000000 : first + 499999;
    EXPECT_EQ(0, compare(first, last, 25000));
}

INSTANTIATE_TEST_SUITE_P(UpToTwoMillion, VerbalIcu, ::testing::Values(0, 1, 2, 3));
#endif

TEST(VerbalCardinal, ReadsPlainAndGroupedNumbers) {
    expectAll({
        {"100", "cent"},
        {"-60", "moins soixante"},
        {"il fait -5 dehors", "il fait moins cinq dehors"},
        {"415297", "quatre cent quinze mille deux cent quatre-vingt-dix-sept"},
        {"6 492 000", "six millions quatre cent quatre-vingt-douze mille"},
        {"6\xC2\xA0" "492\xC2\xA0" "000 habitants", "six millions quatre cent quatre-vingt-douze mille habitants"},
        {"1.200 euros", "mille deux cents euros"},
        {"en 1990 il", "en mille neuf cent quatre-vingt-dix il"},
        {"007", "zéro zéro sept"},
        {"0", "zéro"},
        {"20 !", "vingt !"},
        {"1 fois, 21 heures, 31 pages", "une fois, vingt et une heures, trente et une pages"},
    });
}

// Numbers that are parts of words, and digits grouped by a mixture of
// separators, are not read as one number.
TEST(VerbalCardinal, LeavesWordsAndBreaksMixedGroups) {
    expectAll({
        {"A380", "A380"},
        {"MP3", "MP3"},
        {"3D", "3D"},
        {"COVID-19", "COVID-dix-neuf"},
        {"12-34-56", "douze-trente-quatre-cinquante-six"},
        {"1 200.300", "mille deux cents.trois cents"},
        {"12 3456", "douze trois mille quatre cent cinquante-six"},
    });
}

// Two numbers joined by a hyphen or an en dash are a range: "à" between
// them, each read on its own (with the unit or noun after the second).
TEST(VerbalCardinal, ReadsRangesWithA) {
    expectAll({
        {"La guerre de 1870-1871 fut courte.",
         "La guerre de mille huit cent soixante-dix à mille huit cent soixante et onze fut courte."},
        {"Voir pp. 12-14 et p. 3.", "Voir pages douze à quatorze et page trois."},
        {"20-30", "vingt à trente"},
        {"1914\u20131918", "mille neuf cent quatorze à mille neuf cent dix-huit"},
        {"10-20 km", "dix à vingt kilomètres"},
        {"21-22 pages", "vingt et une à vingt-deux pages"},
        // Not ranges: a date, a code, a subtraction, a number after a word.
        {"02-03-2003", "deux mars deux mille trois"},
        {"COVID-19", "COVID-dix-neuf"},
        {"10 - 4", "dix moins quatre"},
    });
}

TEST(VerbalDecimal, ReadsTheCommaAndTheDigitsAfterIt) {
    expectAll({
        {"3,14", "trois virgule quatorze"},
        {"0,2 million", "zéro virgule deux million"},
        {"Il avait 1,5 million de dettes", "Il avait un virgule cinq millions de dettes"},
        {"2,3 milliard", "deux virgule trois milliards"},
        {"3 million", "trois millions"},
        {"1 million, 1,0 million", "un million, un virgule zéro million"},
        {"2,5 millions", "deux virgule cinq millions"},
        {"818,303", "huit cent dix-huit virgule trois cent trois"},
        {"1 818,303", "mille huit cent dix-huit virgule trois cent trois"},
        {"24,1313", "vingt-quatre virgule treize treize"},
        {"3,05", "trois virgule zéro cinq"},
        {"-0,5", "moins zéro virgule cinq"},
        // A comma and a blank separate two numbers.
        {"6, 67", "six, soixante-sept"},
    });
}

TEST(VerbalPercent, ReadsPercentAndPerMille) {
    expectAll({
        {"18%", "dix-huit pour cent"},
        {"5 %", "cinq pour cent"},
        {"2,5 %", "deux virgule cinq pour cent"},
        {"3 \xE2\x80\xB0", "trois pour mille"},
    });
}

TEST(VerbalOrdinal, ReadsEndingsWithTheirGender) {
    expectAll({
        {"1er", "premier"},
        {"1re", "première"},
        {"1ère", "première"},
        {"1ers", "premiers"},
        {"2e", "deuxième"},
        {"2ème", "deuxième"},
        {"2nd", "second"},
        {"2nde", "seconde"},
        {"2d", "second"},
        {"21e", "vingt et unième"},
        {"90e", "quatre-vingt-dixième"},
        {"1000e", "millième"},
        {"1 000 000 000e", "un milliardième"},
        {"6°", "sixième"},
        // Items of an enumeration after a colon: the Latin adverbs.
        {"trois choses: 1° que la maison; 2° que", "trois choses: primo que la maison; secundo que"},
        {"ceci : 3° et ; 10° et ; 11° et", "ceci : tertio et ; decimo et ; onzièmement et"},
        {"1° que la maison", "primo que la maison"},
        {"\n2° Les personnes", "\nsecundo Les personnes"},
        {"10°", "dixième"},
        {"les 3es", "les troisièmes"},
        // Endings that do not fit the number stay.
        {"3er", "3er"},
        {"1nd", "1nd"},
        {"5ex", "5ex"},
    });
}

TEST(VerbalFraction, ReadsDenominatorsAndMixedNumbers) {
    expectAll({
        {"1/2", "un demi"},
        {"3/2", "trois demis"},
        {"1/3", "un tiers"},
        {"2/3", "deux tiers"},
        {"3/4", "trois quarts"},
        {"2/9", "deux neuvièmes"},
        {"1/10", "un dixième"},
        {"1 1/2", "un et demi"},
        {"4 2/4", "quatre et deux quarts"},
        {"-4 1/3", "moins quatre et un tiers"},
        {"1½", "un et demi"},
        {"18/20", "dix-huit sur vingt"},
        // Not fractions: a ratio, a year range.
        {"24/7", "vingt-quatre/sept"},
        {"2023/2024", "deux mille vingt-trois/deux mille vingt-quatre"},
    });
}

TEST(VerbalDate, ReadsFiguresAndMonthNames) {
    expectAll({
        {"02/03/2003", "deux mars deux mille trois"},
        {"02.03.2003", "deux mars deux mille trois"},
        {"02-03-2003", "deux mars deux mille trois"},
        {"le 01/05/99", "le premier mai quatre-vingt-dix-neuf"},
        {"17.06", "dix-sept juin"},
        {"le 06/07 il", "le six juillet il"},
        {"17 janvier", "dix-sept janvier"},
        {"le 10 mars 2023", "le dix mars deux mille vingt-trois"},
        {"le 1er mai 2024", "le premier mai deux mille vingt-quatre"},
        {"les 17/18 juin", "les dix-sept dix-huit juin"},
        {"les 17-18-19 juin 2025", "les dix-sept dix-huit dix-neuf juin deux mille vingt-cinq"},
        {"les 80s", "les eighties"},
        // Not dates: an impossible day or month, an amount with a stop.
        {"32/13/2003", "trente-deux/treize/deux mille trois"},
        {"10.05 €", "dix.zéro cinq euros"},
    });
}

TEST(VerbalTime, ReadsHoursInTheFeminine) {
    expectAll({
        {"à 8 h 15", "à huit heures quinze"},
        {"9h30", "neuf heures trente"},
        {"21h45", "vingt et une heures quarante-cinq"},
        {"8 h", "huit heures"},
        {"1 h", "une heure"},
        {"0 h 30", "zéro heure trente"},
        {"12 h 01", "douze heures une"},
        {"vers 14:30", "vers quatorze heures trente"},
        {"à 14:00", "à quatorze heures"},
        {"en 2 h 30 min", "en deux heures trente minutes"},
        // A colon without a time word, a number too large for an hour.
        {"le score 14:30", "le score quatorze:trente"},
        {"30 h", "trente h"},
        {"8h5", "8h5"},
    });
}

TEST(VerbalMoney, ReadsCurrenciesBeforeAndAfter) {
    expectAll({
        {"3,50 €", "trois euros cinquante"},
        {"0,20 €", "vingt centimes"},
        {"1 200 €", "mille deux cents euros"},
        {"1 €", "un euro"},
        {"1,05 €", "un euro cinq"},
        {"3,5 €", "trois euros cinquante"},
        {"1 000 000 €", "un million d'euros"},
        {"$10", "dix dollars"},
        {"$ 2,50", "deux dollars cinquante"},
        {"20 CHF", "vingt francs suisses"},
        {"USD 100", "cent dollars"},
        {"100 EUR", "cent euros"},
        {"5 £", "cinq livres"},
        {"1 000 ¥", "mille yens"},
        {"3,456 €", "trois virgule quatre cent cinquante-six euros"},
        {"soit 20 fr. par jour", "soit vingt francs par jour"},
        {"il doit 1 fr. Puis", "il doit un franc. Puis"},
        {"3 500 frs, 100 F", "trois mille cinq cents francs, cent francs"},
        {"2,50 F", "deux francs cinquante"},
        {"10F.", "dix francs."},
        // Not francs: a word, a unit after the sign.
        {"20 franches", "vingt franches"},
        {"20 °F", "vingt degrés Fahrenheit"},
    });
}

TEST(VerbalMeasure, ReadsUnitsWithTheirPlural) {
    expectAll({
        {"130 km/h", "cent trente kilomètres heure"},
        {"200 m", "deux cents mètres"},
        {"5 kg", "cinq kilogrammes"},
        {"1 kg", "un kilogramme"},
        {"10 m²", "dix mètres carrés"},
        {"3 µm", "trois micromètres"},
        {"32 °C", "trente-deux degrés Celsius"},
        {"32°C", "trente-deux degrés Celsius"},
        {"-5 °C", "moins cinq degrés Celsius"},
        {"1,80 m", "un mètre quatre-vingts"},
        {"1,5 km", "un virgule cinq kilomètre"},
        {"2,5 kg", "deux virgule cinq kilogrammes"},
        {"10m", "dix mètres"},
        {"1 t", "une tonne"},
        {"3 min", "trois minutes"},
        {"10 Go", "dix gigaoctets"},
        {"Washington est par 77°3'11 »", "Washington est par soixante-dix-sept degrés trois minutes onze secondes »"},
        {"celle de 37°11' australe", "celle de trente-sept degrés onze minutes australe"},
        {"45°30'15\"", "quarante-cinq degrés trente minutes quinze secondes"},
        {"1°1'1''", "un degré une minute une seconde"},
        {"48°51’ nord", "quarante-huit degrés cinquante et une minutes nord"},
        // Digits after the sign without a minute mark stay a number.
        {"77°3", "soixante-dix-sept degrés trois"},
        {"il fait 25° à l'ombre", "il fait vingt-cinq degrés à l'ombre"},
        {"il fait 5°", "il fait cinq degrés"},
        // Words that begin like a unit stay words.
        {"2 mi-temps", "deux mi-temps"},
        {"3 minutes", "trois minutes"},
        {"5 mètres", "cinq mètres"},
    });
}

TEST(VerbalTelephone, ReadsPairs) {
    expectAll({
        {"01 23 45 67 89", "zéro un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf"},
        {"06.12.34.56.78", "zéro six, douze, trente-quatre, cinquante-six, soixante-dix-huit"},
        {"0123456789", "zéro un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf"},
        {"+33 1 23 45 67 89", "plus trente-trois, un, vingt-trois, quarante-cinq, soixante-sept, quatre-vingt-neuf"},
        // Four pairs, or mixed separators, are no telephone number.
        {"01 23 45 67", "zéro un vingt-trois quarante-cinq soixante-sept"},
    });
}

TEST(VerbalRoman, ReadsNumeralsWhereContextSaysSo) {
    expectAll({
        {"XIVe siècle", "quatorzième siècle"},
        {"au XVIIIe s., les", "au dix-huitième siècle, les"},
        {"au XVIIIe s.", "au dix-huitième siècle."},
        {"le XIX siècle", "le dix-neuvième siècle"},
        {"Louis XIV", "Louis quatorze"},
        {"François Ier", "François premier"},
        {"Élisabeth II", "Élisabeth deux"},
        {"Jean-Paul II", "Jean-Paul deux"},
        {"Pie IX !", "Pie neuf !"},
        {"chapitre VII", "chapitre sept"},
        {"tome III", "tome trois"},
        {"acte V", "acte cinq"},
        {"Chapitre I : le départ.", "Chapitre premier : le départ."},
        {"CHAPITRE I", "CHAPITRE premier"},
        {"article I", "article premier"},
        {"Scène I", "Scène première"},
        {"Chapitre II", "Chapitre deux"},
        {"annexe I", "annexe un"},
        {"Le 18 brumaire an VIII", "Le dix-huit brumaire an huit"},
        {"l'an II de la République", "l'an deux de la République"},
        {"l’an IV", "l’an quatre"},
        {"le III acte", "le troisième acte"},
        {"Ire partie", "première partie"},
        {"IIe", "deuxième"},
        {"la Ve République", "la cinquième République"},
        {"le XIIe arrondissement", "le douzième arrondissement"},
    });
}

// Words and initials that look like roman numerals stay as written.
TEST(VerbalRoman, LeavesWordsAndInitials) {
    expectAll({
        {"Vers midi", "Vers midi"},
        {"Ce matin", "Ce matin"},
        {"Le chien", "Le chien"},
        {"De plus", "De plus"},
        {"MC Solaar", "MC Solaar"},
        {"un CD", "un CD"},
        {"taille XL", "taille XL"},
        {"DC", "DC"},
        {"Ides", "Ides"},
        {"Vie", "Vie"},
        {"Louis V. Dupont", "Louis V. Dupont"},
        {"IIII", "IIII"},
        {"Louis C", "Louis C"},
        {"MIX", "MIX"},
        {"L'homme", "L'homme"},
    });
}

TEST(VerbalSymbol, ReadsSymbolsOfTheCodePage) {
    expectAll({
        {"± 5", "plus ou moins cinq"},
        {"10 ÷ 2", "dix divisé par deux"},
        {"2 × 3", "deux fois trois"},
        {"2×3", "deux fois trois"},
        {"© 2024", "copyright deux mille vingt-quatre"},
        {"§ 4", "paragraphe quatre"},
        {"2+2=4", "deux plus deux égale quatre"},
        {"10 - 4 = 6", "dix moins quatre égale six"},
        {"Procter & Gamble", "Procter et Gamble"},
        {"R&D", "R et D"},
        {"x²", "x au carré"},
        {"Windows®", "Windows marque déposée"},
        // Not free-standing: part of a name or a grade.
        {"C++", "C++"},
        {"A+", "A+"},
    });
}

TEST(VerbalAbbreviation, ReadsByContext) {
    expectAll({
        {"M. Moreau", "Monsieur Moreau"},
        {"M. de Villefort", "Monsieur de Villefort"},
        {"M. l'abbé", "Monsieur l'abbé"},
        {"M. et Mme Dupont", "Monsieur et Madame Dupont"},
        {"M Smith", "Monsieur Smith"},
        {"la lettre de M. Puech", "la lettre de Monsieur Puech"},
        {"à M. Ledru. Puis", "à Monsieur Ledru. Puis"},
        {"le grand M. A., l'illustre B.", "le grand Monsieur A., l'illustre B."},
        {"MM. Dupont et Durand", "Messieurs Dupont et Durand"},
        {"Mme Bovary, Mmes Roux", "Madame Bovary, Mesdames Roux"},
        {"Mlle Julie, Mlles Roux", "Mademoiselle Julie, Mesdemoiselles Roux"},
        {"le Dr Martin", "le docteur Martin"},
        {"le Dr. Martin", "le docteur Martin"},
        {"le Pr Durand", "le professeur Durand"},
        {"Me Martin", "Maître Martin"},
        {"St-Malo", "Saint-Malo"},
        {"Ste-Anne", "Sainte-Anne"},
        {"n° 45", "numéro quarante-cinq"},
        {"n°45", "numéro quarante-cinq"},
        {"Le N° 45 et le No 7.", "Le numéro quarante-cinq et le numéro sept."},
        {"No. 12", "numéro douze"},
        {"cf. p. 12", "confer page douze"},
        {"du pain, etc.", "du pain, et cetera."},
        {"du pain, etc., du vin", "du pain, et cetera, du vin"},
        {"en 52 av. J.-C.", "en cinquante-deux avant Jésus-Christ."},
        {"en 52 apr. J.-C. les", "en cinquante-deux après Jésus-Christ les"},
        {"env. 300", "environ trois cents"},
        {"art. 3", "article trois"},
        {"12 bd Saint-Michel", "douze boulevard Saint-Michel"},
        {"bd de Clichy, bd d'Alsace", "boulevard de Clichy, boulevard d'Alsace"},
        {"apr. le dîner", "après le dîner"},
        {"Dupont et Cie", "Dupont et compagnie"},
        {"Mgr Affre", "Monseigneur Affre"},
        {"Dres", "docteures"},
        {"Tél. : 01 42 68 53 00", "téléphone : zéro un, quarante-deux, soixante-huit, cinquante-trois, zéro zéro"},
    });
}

// Letters and words that look like abbreviations stay as written.
TEST(VerbalAbbreviation, LeavesLettersAndWords) {
    expectAll({
        {"un M majuscule", "un M majuscule"},
        {"la lettre M Majuscule", "la lettre M Majuscule"},
        {"le M.", "le M."},
        // The letter before the next sentence keeps its full stop.
        {"Il écrivit la lettre M. Puis il partit.", "Il écrivit la lettre M. Puis il partit."},
        {"un M. Il", "un M. Il"},
        {"la M. Elle", "la M. Elle"},
        {"le nom était M. Mais", "le nom était M. Mais"},
        {"J. M. Barrie", "J. M. Barrie"},
        {"Me voici", "Me voici"},
        {"No comment", "No comment"},
        {"de l'art.", "de l'art."},
        {"la p. suivante", "la p. suivante"},
        {"St", "St"},
        {"bd", "bd"},
        {"yahoo!", "yahoo!"},
        {"aachen's", "aachen's"},
        {"x", "x"},
        {"\xE2\x80\x94", "\xE2\x80\x94"},
    });
}

// Readings checked on real text that the context rules above must keep.
TEST(VerbalFind, KeepsCheckedReadings) {
    expectAll({
        {"M. et Mme Dambreuse", "Monsieur et Madame Dambreuse"},
        {"S. M. l'Empereur", "S. M. l'Empereur"},
        {"Le docteur M. est venu", "Le docteur M. est venu"},
        {"CHAPITRE IV", "CHAPITRE quatre"},
        {"Acte III, scène 2", "Acte trois, scène deux"},
        {"Napoléon III, Napoléon Ier", "Napoléon trois, Napoléon premier"},
        {"l'an 1100", "l'an mille cent"},
        {"3.000 francs, 20.000 lieues", "trois mille francs, vingt mille lieues"},
        {"né le 2 décembre 1851.", "né le deux décembre mille huit cent cinquante et un."},
        {"12,50 $, 10 £, 1,70 m", "douze dollars cinquante, dix livres, un mètre soixante-dix"},
        {"Vers 10 h, Ce matin-là, MC et CD", "Vers dix heures, Ce matin-là, MC et CD"},
    });
}

// The search stays inside [from, limit) and reads around it for context.
// A footnote call glued to a word is not read; one standing free is a
// number in brackets.
TEST(VerbalSymbol, SkipsFootnoteCalls) {
    expectAll({
        {"inexpressible[1] mes formes", "inexpressible  mes formes"},
        {"la fin.[12]", "la fin. "},
        {"le numéro 3[5]. Ce", "le numéro trois . Ce"},
        {"sensible!»[4] Plus", "sensible!»  Plus"},
        {"Joanne_[3], est", "Joanne_ , est"},
        {"voir [1] ici", "voir [un] ici"},
        {"[2] au début", "[deux] au début"},
        {"mot[1234]", "mot[mille deux cent trente-quatre]"},
    });
}

TEST(VerbalFind, KeepsToItsStretch) {
    const std::string t = "ab 12 cd 345";
    char words[VB_WORDS_MAX];
    VbMatch m{};
    ASSERT_EQ(1, vbFind(t.data(), static_cast<uint32_t>(t.size()), 0, static_cast<uint32_t>(t.size()), words,
                        VB_WORDS_MAX, &m));
    EXPECT_EQ(3u, m.start);
    EXPECT_EQ(2u, m.length);
    EXPECT_EQ("douze", std::string(words, m.wordsLen));
    EXPECT_EQ(VB_CARDINAL, m.kind);
    ASSERT_EQ(1, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, static_cast<uint32_t>(t.size()), words,
                        VB_WORDS_MAX, &m));
    EXPECT_EQ(9u, m.start);
    // A number cut by the limit is no number.
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, 11, words, VB_WORDS_MAX, &m));
    // Words that do not fit are not reported.
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 5, static_cast<uint32_t>(t.size()), words, 4, &m));
    EXPECT_EQ(0, vbFind(t.data(), static_cast<uint32_t>(t.size()), 4, 4, words, VB_WORDS_MAX, &m));
}

// Random texts made of the pieces the finder reads, and of random bytes:
// every match lies in its stretch with words that fit, a stretch without a
// match has none in any part, and a match found from a later offset inside
// the stretch is never one the whole search skipped over.
TEST(VerbalFind, HoldsItsContractOnRandomText) {
    static const char *const kPieces[] = {
        "M.", "M", "Mme", "MM.", "Dr.", "St", "bd", "n\xB0", "p.", "cf.", "etc.", "av.", "J.-C.", "XIV", "XIVe",
        "Ier", "Louis", "si\xE8" "cle", "chapitre", "Vers", "de", "l'", "vers", "12", "1", "0", "01", "23", "1 200",
        "3,50", "\x80", "$", "CHF", "%", "km/h", "m", "m\xB2", "\xB0" "C", "\xB0", "h", "8h15", "14:30", "1/2", "17/18",
        "juin", "1er", "2nde", "+", "=", "&", "\xD7", "\xB1", "\xBD", "A380", "-", "--", ".", ",", "'", " ", " ",
        "\xA0", "-5", "+33", "06.12.34.56.78", "02/03/2003", "17.06", "80s", "Dupont", "un", "fois", "IIII", "0,20",
    };
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    char words[VB_WORDS_MAX];
    for (int round = 0; round < 20000; round++) {
        std::string t;
        const int n = 1 + static_cast<int>(next() % 10);
        for (int k = 0; k < n; k++) {
            if (round % 4 == 0) t.push_back(static_cast<char>(next() & 0xFF));
            else t += kPieces[next() % (sizeof kPieces / sizeof kPieces[0])];
        }
        const auto len = static_cast<uint32_t>(t.size());
        // A copy without slack, so that a read past the end shows under ASan.
        std::vector<char> text(t.begin(), t.end());
        VbMatch m{};
        const int any = vbFind(text.data(), len, 0, len, words, VB_WORDS_MAX, &m);
        if (any) {
            ASSERT_LE(m.start + m.length, len) << t;
            ASSERT_GE(m.length, 1u) << t;
            ASSERT_LE(m.wordsLen, VB_WORDS_MAX) << t;
        }
        const auto from = static_cast<uint32_t>(next() % (len + 1));
        const auto limit = from + static_cast<uint32_t>(next() % (len - from + 1));
        VbMatch p{};
        const int part = vbFind(text.data(), len, from, limit, words, VB_WORDS_MAX, &p);
        if (!any) {
            ASSERT_EQ(0, part) << t << " [" << from << ", " << limit << ")";
        }
        if (part) {
            ASSERT_GE(p.start, from) << t;
            ASSERT_LE(p.start + p.length, limit) << t;
        }
    }
}

// The skip over sixteen bytes at a time finds what the byte-by-byte skip of
// a short text finds: every pair of bytes, after a blank and before a
// number, alone (a text shorter than a block) and inside longer texts at
// every offset of a block.
TEST(VerbalFind, FindsTheSameInBlocksAsByteByByte) {
    char words[VB_WORDS_MAX];
    auto first = [&](const std::string &t, uint32_t from, uint32_t limit, VbMatch *m) {
        return vbFind(t.data(), static_cast<uint32_t>(t.size()), from, limit, words, VB_WORDS_MAX, m);
    };
    const std::string before(16, 'a'), after(21, ' ');
    int mismatches = 0;
    for (int c1 = 1; c1 < 256; c1++) {
        for (int c2 = 1; c2 < 256; c2++) {
            std::string core = " ";
            core += static_cast<char>(c1);
            core += static_cast<char>(c2);
            core += " 12";
            VbMatch alone{};
            const int a = first(core, 0, static_cast<uint32_t>(core.size()), &alone);
            const uint32_t shift = static_cast<uint32_t>((c1 * 7 + c2) % 16);
            const std::string longer = before.substr(0, shift) + core + after;
            VbMatch inside{};
            const int b = first(longer, shift, shift + static_cast<uint32_t>(core.size()), &inside);
            if (a != b || (a && (alone.start + shift != inside.start || alone.length != inside.length))) {
                if (++mismatches <= 10) ADD_FAILURE() << "bytes " << c1 << " " << c2;
            }
        }
    }
    EXPECT_EQ(0, mismatches);
}

TEST(VerbalFind, NamesEachClass) {
    EXPECT_STREQ("cardinal", vbClassName(VB_CARDINAL));
    EXPECT_STREQ("abbreviation", vbClassName(VB_ABBREVIATION));
    for (int k = 0; k < VB_CLASS_COUNT; k++) EXPECT_STRNE("unknown", vbClassName(static_cast<VbClass>(k)));
}

}  // namespace
