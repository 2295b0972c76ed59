/*
 * Tests the key-script reader: parsing "time:key" entries into nanosecond times and 16-bit
 * keystrokes, naming keys, and reporting faults with their line and column. LoadKeyScript is also
 * checked. A leading "@" makes it read a file, and the file path or the given source label heads
 * each message. Files with a byte-order mark, folders, devices and oversized files are checked
 * too.
 */
#include "host/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace host {
namespace {

TEST(KeyScript, ReadsTimesAndKeysExactly) {
    std::vector<ScriptedKey> keys;
    KeyScriptError error;
    // Entries are split by commas or newlines, and spaces around times, colons and names are
    // allowed. Key names ignore case, as "enter" and "PGDN" show, and a line starting with # is
    // skipped.
    ASSERT_TRUE(ParseKeyScript(" 1.0:Space, 2:enter ,2.000000001:PGDN,\n# a comment\n3.5 : a\n10:F12,10:9", keys,
                               error))
        << error.Describe(true);
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0].timeNs, 1'000'000'000u);
    // Each keystroke keeps the scan code in its high byte and the character in its low byte.
    EXPECT_EQ(keys[0].keystroke, 0x3920);
    EXPECT_EQ(keys[1].timeNs, 2'000'000'000u);
    EXPECT_EQ(keys[1].keystroke, 0x1C0D);
    // Nine decimals are kept exactly, so 2.000000001 is one nanosecond after 2.
    EXPECT_EQ(keys[2].timeNs, 2'000'000'001u);
    EXPECT_EQ(keys[2].keystroke, 0x51E0);
    EXPECT_EQ(keys[3].timeNs, 3'500'000'000u);
    EXPECT_EQ(keys[3].keystroke, 0x1E61);  // 'a' on its own key
    EXPECT_EQ(keys[4].keystroke, 0x8600);
    EXPECT_EQ(keys[5].keystroke, 0x0A39);
    EXPECT_EQ(keys[5].timeNs, keys[4].timeNs);  // the same moment twice is fine

    // A successful parse replaces the earlier result, so the six keys from before are gone.
    EXPECT_TRUE(ParseKeyScript("", keys, error));
    EXPECT_TRUE(keys.empty());
    // A time may start at its decimal point.
    EXPECT_TRUE(ParseKeyScript(".5:Esc", keys, error));
    EXPECT_EQ(keys.at(0).timeNs, 500'000'000u);
}

TEST(KeyScript, EveryNamedKeyIsKnown) {
    for (const char* name : {"Space", "Enter", "Esc", "Up", "Down", "Left", "Right", "PgUp", "PgDn", "Home", "End",
                             "F1", "F10", "F11", "z", "Z", "0"})
        EXPECT_TRUE(KeystrokeForName(name).has_value()) << name;
    EXPECT_EQ(*KeystrokeForName("Up"), 0x48E0);
    EXPECT_EQ(*KeystrokeForName("Esc"), 0x011B);
    // Only the short names are known. Names of more than one character that are not on the list
    // are refused, as are function keys outside 1 to 12.
    for (const char* name : {"", "F13", "F0", "Escape", "ab", "Pause"})
        EXPECT_FALSE(KeystrokeForName(name).has_value()) << name;
}

TEST(KeyScript, RefusesFaultsWithTheirPosition) {
    struct Case {
        const char* script;
        int line, column;
        const char* says;
    };
    // Columns count from 1 and point at where the fault starts. For "2:Esc,1:Esc" that is the
    // second time, at column 7. For ten decimals it is the tenth digit, at column 12.
    const Case cases[] = {
        {"1.0:Spce", 1, 5, "unknown key \"Spce\""},
        {"1.0 Space", 1, 5, "expected ':'"},
        {"1.0:", 1, 5, "expected a key name"},
        {":Space", 1, 1, "expected a time"},
        {"x:Space", 1, 1, "expected a time"},
        {"-1:Space", 1, 1, "expected a time"},
        {"2:Esc,1:Esc", 1, 7, "time order"},
        {"1:Esc,,2:Esc", 1, 7, "entry is missing"},
        {"1:Esc;2:Esc", 1, 6, "expected ','"},
        {"1.0000000001:Esc", 1, 12, "nine decimals"},
        {"1000001:Esc", 1, 1, "1000000 seconds"},
        {"99999999999999999999:Esc", 1, 1, "1000000 seconds"},
        {"1:Esc\n2:Up\n3:Nope", 3, 3, "unknown key"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptedKey> keys;
        KeyScriptError error;
        EXPECT_FALSE(ParseKeyScript(c.script, keys, error)) << c.script;
        // On any failure the output is left empty, never half filled.
        EXPECT_TRUE(keys.empty()) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        EXPECT_EQ(error.column, c.column) << c.script;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.script << ": " << error.message;
    }
}

TEST(KeyScript, LoadsFromAFileAndNamesTheSource) {
    const auto path = std::filesystem::temp_directory_path() / "kestrel_key_script_test.txt";
    {
        std::ofstream out(path);
        out << "# the big screen\n1.5:Space\n2.0:Enter\n4:Bogus\n";
    }
    std::vector<ScriptedKey> keys;
    std::string message;
    // Appended, not "@" + path.string(): g++ 12 misreads that insert as an
    // overlapping copy (-Wrestrict) at -O3.
    std::string atFile = "@";
    atFile += path.string();
    // The message starts with the file path, then the line and column of the bad entry, then the
    // list of known names.
    EXPECT_FALSE(LoadKeyScript(atFile, "--keys", keys, message));
    EXPECT_EQ(message, path.string() + ": line 4, column 3: unknown key \"Bogus\" (letters, digits, Space, Enter, "
                                       "Esc, Up, Down, Left, Right, PgUp, PgDn, Home, End, F1-F12)");
    {
        std::ofstream out(path);
        out << "1.5:Space\n2.0:Enter\n";
    }
    ASSERT_TRUE(LoadKeyScript(atFile, "--keys", keys, message)) << message;
    EXPECT_EQ(keys.size(), 2u);

    // What an editor or a slip of the hand gives: a byte-order mark, a
    // folder, a device that never ends, a file far too big for keys.
    {
        std::ofstream out(path);
        // A UTF-8 byte-order mark before the first entry is skipped rather than read as part of a
        // time.
        out << "\xEF\xBB\xBF" << "1.5:Space\n";
    }
    ASSERT_TRUE(LoadKeyScript(atFile, "--keys", keys, message)) << message;
    EXPECT_EQ(keys.size(), 1u);
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_FALSE(LoadKeyScript("@" + folder, "--keys", keys, message));
    EXPECT_EQ(message, "--keys: the key script " + folder + " is a folder, not a file of keys");
    EXPECT_FALSE(LoadKeyScript("@/dev/zero", "--keys", keys, message));
    EXPECT_EQ(message, "--keys: the key script /dev/zero is a character device, not a file of keys");
    // 2 MiB is over the 1 MiB limit, and the message gives both sizes.
    std::filesystem::resize_file(path, 2u << 20);
    EXPECT_FALSE(LoadKeyScript(atFile, "--keys", keys, message));
    EXPECT_EQ(message, "--keys: the key script " + path.string() +
                           " is 2097152 bytes; a key script may have at most 1048576 (about 50,000 keys)");
    std::filesystem::remove(path);

    EXPECT_FALSE(LoadKeyScript("@/nonexistent/keys.txt", "--keys", keys, message));
    EXPECT_EQ(message.rfind("--keys: cannot read the key script /nonexistent/keys.txt", 0), 0u) << message;
    // A script given inline is named by the source label, and here its message carries only a
    // column.
    EXPECT_FALSE(LoadKeyScript("1:Space,x", "KESTREL_KEYS", keys, message));
    EXPECT_EQ(message, "KESTREL_KEYS: column 9: expected a time in seconds, such as 1.5");
}

}  // namespace
}  // namespace host
