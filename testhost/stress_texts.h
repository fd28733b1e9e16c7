// stress_texts.h - texts for the robustness tests, the fuzzer seeds and the
// benchmark: a rich sample that reaches every kind of command, and running
// French text of any length generated in memory.
#ifndef KORAVEL_TESTHOST_STRESS_TEXTS_H
#define KORAVEL_TESTHOST_STRESS_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace stress {

// Every command form (one-letter codes and keywords, text names, stand-alone
// commands, verbatim and plain-word sections, reading modes, spelling and
// address pronunciation), addresses, accented letters, sentence ends of every
// kind and paragraph breaks. Windows-1252; ESC is 0x1B.
inline std::string richSample() {
    return "Bonjour \x1b\\rate=5\\Monsieur Dupont. Il est 12h30, l'heure du d\xe9jeuner. "
           "\x1bN12 \x1b\\VOL=7\\ \x1b\\SPK=F3\\\xc9" "crivez \xe0 jean.dupont@exemple.fr "
           "ou visitez http://www.exemple.fr/page/. \x1b\\SPELL=ON\\SNCF, RATP\x1b\\SPELL=OFF\\ "
           "puis \x1b\\PRON=ADDR\\ www.site.fr \x1b\\PRON=STD\\ et \x1b" "B3 un bip. "
           "\x1b/+verbatim \x1b/~ texte\x1b/+ \x1b/mots. simples \x1b/ suite "
           "\x1bM3 ligne un\nligne deux\n\x1bM2 \x1bH250 pause \x1bW2 attente \x1bTb ton "
           "\x1b\\TONE=C\\ \x1b" "AF art \x1b%voix suite \x1b\\PP=nom\\ \x1b\\CHR=WHISPER\\ chuchote "
           "\x1b\\PRN=tomate\\ \x1b" "E fin \x1b" "C continue \x1b\"cite\x1b\" \x1b@N nom \x1bP3 "
           "\x1bS4 \x1bSF2 \x1b\\S=3\\ \x1b\\WAIT=1\\ \x1b\\BEEP=2\\ \x1b\\ART=P\\ \x1b\\MRK=7\\ "
           "\x1b\\PAU=40\\ \x1b\\POS=V\\ \x1b\\\"\\ \x1b\\FOO=1\\ \x1bG \x1bI5 \x1bV3 \x1bR9 "
           "\x1b\\SPELL=ON\\ \x1b\\PRON=ADDR\\ \x1b" "F remise. \x1b\\RST\\ "
           "\xab Guillemets \xbb. M. Durand arrive! Vraiment? Oui: enfin; bon.\n\n"
           "Nouveau paragraphe, avec 12 \x80 et \xdf.\r\nFin \x1b\\PIT=4\\ du texte.";
}

// Dictionary entries for the rich sample (the test host's dict).
inline std::map<std::string, std::string> richDictionary() {
    return {
        {"Monsieur", "M'sieur"},
        {"dupont", "Dupond"},
        {"simples", "\x10\x10simples mots\x10\x10"},
        {"texte", "\x11\x11+brut\x11\x11\x11"},
        {"\x1b\\PRN=tomate\\", "to-ma-te"},
    };
}

constexpr const char *FRENCH_WORDS[] = {
    "le", "la", "les", "un", "une", "des", "du", "de", "et", "ou", "mais", "donc", "chat",
    "chien", "maison", "jardin", "soleil", "matin", "soir", "ville", "route", "voiture",
    "enfant", "parle", "mange", "regarde", "porte", "ouvre", "ferme", "toujours", "jamais",
    "souvent", "avec", "sans", "pour", "dans", "sur", "sous", "entre", "apres", "avant",
    "petit", "grand", "beau", "vieux", "nouveau", "rouge", "vert", "bleu", "homme", "femme",
    "ami", "travail", "ecole", "livre", "table", "fenetre", "l'homme", "aujourd'hui",
    "12h30", "1.000,00", "45", "M.Dupont", "quelque", "chose", "tres", "bien", "encore"};
constexpr size_t FRENCH_WORD_COUNT = sizeof FRENCH_WORDS / sizeof FRENCH_WORDS[0];
static_assert(FRENCH_WORD_COUNT == 68, "word table");

// About bytes of ASCII running French: sentences of 3 to 30 words with commas,
// colons, the four sentence ends, capitals after them, now and then a
// paragraph break or a line end. The same seed gives the same text.
inline std::string frenchText(size_t bytes, uint32_t seed = 1) {
    std::string s;
    s.reserve(bytes + 256);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (s.size() < bytes) {
        uint32_t n = 3 + next() % 28;
        for (uint32_t i = 0; i < n; ++i) {
            std::string w = FRENCH_WORDS[next() % FRENCH_WORD_COUNT];
            if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
            s += w;
            uint32_t r = next() % 16;
            if (i + 1 < n) s += r == 0 ? ", " : r == 1 ? ": " : r == 2 ? "\n" : " ";
        }
        static constexpr const char *ends[] = {". ", ". ", ". ", "! ", "? ", ".\n\n", "; "};
        s += ends[next() % 7];
    }
    return s;
}

}  // namespace stress

#endif
