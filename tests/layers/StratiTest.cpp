// Every #include under src/ against the layer order of src/layers.txt, and no POSIX system header outside
// src/fonda/os/. Each offence is printed as file:line and the rule it breaks.
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace Nivara {
namespace {

namespace fs = std::filesystem;

// What src/layers.txt states: the layers lowest first, the units of each lowest first, the known exceptions.
struct Strati {
    std::vector<std::string> layers;
    std::map<std::string, std::vector<std::string>> units; // empty: the layer is one unit by itself
    std::set<std::pair<std::string, std::string>> allowInclude; // file, unit
    std::set<std::string> allowPosix;                           // file
    std::vector<std::string> errors;                            // the file itself is malformed

    int Layer(const std::string& layer) const
    {
        const auto it = std::find(layers.begin(), layers.end(), layer);
        return it == layers.end() ? -1 : int(it - layers.begin());
    }
    int Unit(const std::string& layer, const std::string& unit) const
    {
        const auto it = units.find(layer);
        if (it == units.end())
            return -1;
        const auto u = std::find(it->second.begin(), it->second.end(), unit);
        return u == it->second.end() ? -1 : int(u - it->second.begin());
    }
    bool HasUnits(const std::string& layer) const
    {
        const auto it = units.find(layer);
        return it != units.end() && !it->second.empty();
    }
};

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

Strati Leggi(const fs::path& file)
{
    Strati s;
    std::ifstream in(file);
    if (!in) {
        s.errors.push_back(file.string() + ": cannot be read");
        return s;
    }
    std::vector<std::string> base;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = line.substr(0, line.find('#'));
        const std::vector<std::string> w = Words(line);
        const std::string where = file.string() + ":" + std::to_string(number) + ": ";
        if (w.empty())
            continue;
        if (w[0] == "layer" && w.size() >= 2) {
            std::string name = w[1];
            if (name.back() == ':')
                name.pop_back();
            s.layers.push_back(name);
            s.units[name].assign(w.begin() + 2, w.end());
        } else if (w[0] == "base") {
            base.insert(base.end(), w.begin() + 1, w.end());
        } else if (w[0] == "allow" && w.size() == 4 && w[1] == "include") {
            s.allowInclude.insert({w[2], w[3]});
        } else if (w[0] == "allow" && w.size() == 3 && w[1] == "posix") {
            s.allowPosix.insert(w[2]);
        } else if (w[0] == "allow" && ((w.size() == 3 && w[1] == "widgets") || (w.size() == 4 && w[1] == "link"))) {
            // read by the configuration only
        } else {
            s.errors.push_back(where + "not a line of this file: " + line);
        }
    }
    for (const std::string& unit : base) {
        const auto slash = unit.find('/');
        const std::string layer = unit.substr(0, slash);
        const std::string name = slash == std::string::npos ? "" : unit.substr(slash + 1);
        const bool known = s.Layer(layer) >= 0 && (name == "*" || (name.empty() && !s.HasUnits(layer)) ||
                                                   s.Unit(layer, name) >= 0);
        if (!known)
            s.errors.push_back(file.string() + ": base tier names " + unit + ", which is no unit of a layer");
    }
    return s;
}

struct Offence {
    std::string where; // file:line, or the folder
    int line = 0;
    std::string rule;
    std::string file;  // src/... of the including file, for the allow-list
    std::string unit;  // the unit it names, for the allow-list ("" for POSIX headers)
    bool posix = false;
};

bool Posix(const std::string& header)
{
    static const std::set<std::string> names = {"unistd.h", "fcntl.h", "termios.h", "poll.h",  "pthread.h",
                                                 "signal.h", "pwd.h",   "grp.h",     "dirent.h", "netdb.h",
                                                 "spawn.h",  "pty.h"};
    return names.count(header) || header.rfind("sys/", 0) == 0 || header.rfind("netinet/", 0) == 0 ||
           header.rfind("arpa/", 0) == 0;
}

bool Source(const fs::path& p)
{
    static const std::set<std::string> ext = {".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inl"};
    return ext.count(p.extension().string()) > 0;
}

std::string Generic(const fs::path& p)
{
    return p.lexically_normal().generic_string();
}

// "layer/unit" (or "layer" when it has no units) of a path relative to src/, or "" when it is in none.
std::string UnitOf(const Strati& s, const fs::path& rel)
{
    const auto first = rel.begin();
    if (first == rel.end() || s.Layer(first->string()) < 0)
        return "";
    const std::string layer = first->string();
    if (!s.HasUnits(layer))
        return layer;
    auto second = std::next(first);
    if (second == rel.end() || std::next(second) == rel.end() || s.Unit(layer, second->string()) < 0)
        return "";
    return layer + "/" + second->string();
}

// Whether a file of unit "from" may include a header of unit "to".
bool Allowed(const Strati& s, const std::string& from, const std::string& to)
{
    const auto split = [](const std::string& u) {
        const auto slash = u.find('/');
        return std::pair{u.substr(0, slash), slash == std::string::npos ? "" : u.substr(slash + 1)};
    };
    const auto [fl, fu] = split(from);
    const auto [tl, tu] = split(to);
    if (s.Layer(tl) != s.Layer(fl))
        return s.Layer(tl) < s.Layer(fl);
    return s.Unit(tl, tu) <= s.Unit(fl, fu);
}

std::string Earlier(const Strati& s, const std::string& from)
{
    const std::string layer = from.substr(0, from.find('/'));
    std::string text;
    const std::vector<std::string>& units = s.units.at(layer);
    for (const std::string& u : units) {
        if (layer + "/" + u == from)
            break;
        text += (text.empty() ? "" : " ") + u;
    }
    return text.empty() ? "none" : text;
}

// Every offence under root (a src/ folder), the allowed ones included (the caller tells them apart).
std::vector<Offence> Controlla(const fs::path& root, const Strati& s)
{
    std::vector<Offence> found;
    const std::string lista = "src/layers.txt";

    // Folders: every layer folder and every unit folder is in the file.
    for (const fs::directory_entry& layer : fs::directory_iterator(root)) {
        if (!layer.is_directory())
            continue;
        const std::string name = layer.path().filename().string();
        if (s.Layer(name) < 0) {
            found.push_back({"src/" + name + "/", 0, "a layer folder missing from " + lista, "src/" + name + "/", ""});
            continue;
        }
        if (!s.HasUnits(name))
            continue;
        for (const fs::directory_entry& unit : fs::directory_iterator(layer.path()))
            if (unit.is_directory() && s.Unit(name, unit.path().filename().string()) < 0) {
                const std::string folder = "src/" + name + "/" + unit.path().filename().string() + "/";
                found.push_back({folder, 0,
                                 "a unit folder missing from " + lista + " (add it to the line of layer " + name +
                                     ", in its place in the order)",
                                 folder, ""});
            }
    }

    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !Source(entry.path()))
            continue;
        const fs::path rel = entry.path().lexically_relative(root);
        const std::string file = "src/" + Generic(rel);
        const std::string from = UnitOf(s, rel);
        const bool inOs = Generic(rel).rfind("fonda/os/", 0) == 0;
        if (from.empty() && s.Layer(rel.begin()->string()) >= 0) {
            // A unit missing from the file is reported once, as a folder; a file beside the units is not in one.
            const fs::path parent = rel.parent_path();
            if (std::distance(parent.begin(), parent.end()) == 1)
                found.push_back({file, 0, "outside any unit folder of its layer", file, ""});
            continue;
        }
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const std::string header = m[2];
            const std::string where = file + ":" + std::to_string(number);
            if (Posix(header)) {
                if (!inOs)
                    found.push_back({where, number, "POSIX header <" + header + "> outside src/fonda/os/", file, "",
                                     true});
                continue;
            }
            if (m[1] != "\"" || from.empty())
                continue;
            // A quoted include is found next to the file first, then from src/ (the staged unit folders).
            std::string to;
            const fs::path beside = entry.path().parent_path() / header;
            if (fs::exists(beside)) {
                const fs::path inSrc = beside.lexically_normal().lexically_relative(root.lexically_normal());
                if (inSrc.empty() || *inSrc.begin() == "..")
                    continue;
                to = UnitOf(s, inSrc);
            } else {
                const fs::path named(header);
                const std::string layer = named.begin()->string();
                if (s.Layer(layer) < 0)
                    continue; // not a header of src/ (generated or third-party)
                to = UnitOf(s, named);
                if (to.empty()) {
                    found.push_back({where, number, "includes \"" + header + "\", which names no unit of " + lista,
                                     file, Generic(named.parent_path())});
                    continue;
                }
            }
            if (to.empty() || Allowed(s, from, to))
                continue;
            const std::string fl = from.substr(0, from.find('/'));
            const std::string tl = to.substr(0, to.find('/'));
            const std::string rule =
                fl == tl ? from + " may not include " + to + ", a later unit of " + fl +
                               " (earlier units: " + Earlier(s, from) + ")"
                         : from + " may not include " + to + ": layer " + tl + " comes after " + fl;
            found.push_back({where, number, "includes \"" + header + "\": " + rule, file, to});
        }
    }
    std::sort(found.begin(), found.end(), [](const Offence& a, const Offence& b) {
        return std::tie(a.file, a.line, a.where) < std::tie(b.file, b.line, b.where);
    });
    return found;
}

bool Excused(const Strati& s, const Offence& o)
{
    return o.posix ? s.allowPosix.count(o.file) > 0 : s.allowInclude.count({o.file, o.unit}) > 0;
}

// The offences that the allow-list does not excuse; prints all of them, and the allow-list lines that
// no longer excuse anything.
std::vector<std::string> Offese(const fs::path& root, const Strati& s, bool print)
{
    std::vector<std::string> out;
    std::set<std::pair<std::string, std::string>> usedInclude;
    std::set<std::string> usedPosix;
    for (const Offence& o : Controlla(root, s)) {
        if (Excused(s, o)) {
            if (o.posix)
                usedPosix.insert(o.file);
            else
                usedInclude.insert({o.file, o.unit});
            continue;
        }
        out.push_back(o.where + ": " + o.rule);
        if (print)
            std::cout << out.back() << '\n';
    }
    if (print) {
        for (const auto& [file, unit] : s.allowInclude)
            if (!usedInclude.count({file, unit}))
                std::cout << "note: \"allow include " << file << ' ' << unit
                          << "\" in src/layers.txt excuses nothing any more: delete it\n";
        for (const std::string& file : s.allowPosix)
            if (!usedPosix.count(file))
                std::cout << "note: \"allow posix " << file << "\" in src/layers.txt excuses nothing any more: "
                             "delete it\n";
    }
    return out;
}

TEST(StratiTest, EveryIncludeKeepsTheLayerOrder)
{
    const fs::path src = fs::path(NIVARA_SOURCE_DIR) / "src";
    const Strati s = Leggi(src / "layers.txt");
    for (const std::string& error : s.errors)
        ADD_FAILURE() << error;
    ASSERT_FALSE(s.layers.empty());
    const std::vector<std::string> offese = Offese(src, s, true);
    EXPECT_TRUE(offese.empty()) << offese.size() << " includes break the layer order (listed above)";
}

// A small tree of its own shows each rule, and that the allow-list excuses exactly what it names.
TEST(StratiTest, EachRuleOnASmallTree)
{
    Nivara::Test::TestFolder cartella;
    const fs::path root = fs::path(cartella.Path().toStdString()) / "src";
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    write("layers.txt", "layer fonda: os log # lowest\n"
                        "layer terminal: model view\n"
                        "layer app\n"
                        "base fonda/* terminal/model\n"
                        "allow include src/fonda/log/Excused.cpp terminal/model\n"
                        "allow posix src/terminal/model/Old.cpp\n"
                        "allow widgets nivara_x\n"
                        "allow link nivara_x nivara_y\n");
    write("fonda/os/posix/Pipe.cpp", "#include <unistd.h>\n#include <sys/socket.h>\n#include \"posix/Pipe.h\"\n");
    write("fonda/os/posix/Pipe.h", "");
    write("fonda/log/Log.cpp", "#include \"fonda/log/Log.h\"\n#include \"Log.h\"\n#include \"fonda/os/Pipe.h\"\n"
                               "// #include \"terminal/view/V.h\" is a comment\n"
                               "  #  include \"terminal/view/V.h\"\n#include <QString>\n#include <pthread.h>\n");
    write("fonda/log/Log.h", "#include <string>\n");
    write("fonda/log/Excused.cpp", "#include \"terminal/model/M.h\"\n#include \"terminal/view/V.h\"\n");
    write("terminal/model/M.h", "#include \"fonda/log/Log.h\"\n#include \"terminal/view/V.h\"\n"
                                "#include \"terminal/hex/H.h\"\n#include \"generated/Version.h\"\n");
    write("terminal/model/Old.cpp", "#include <fcntl.h>\n#include <netinet/in.h>\n");
    write("terminal/view/V.h", "#include \"terminal/model/M.h\"\n#include \"../model/M.h\"\n");
    write("terminal/view/V.cpp", "#include \"../../app/A.h\"\n#include <arpa/inet.h>\n");
    write("terminal/Loose.h", "");
    write("terminal/hex/H.h", "");
    write("app/A.h", "#include \"terminal/view/V.h\"\n#include \"fonda/log/Log.h\"\n#include <termios.h>\n");
    write("shell/X.h", "");

    const Strati s = Leggi(root / "layers.txt");
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    EXPECT_EQ(s.layers, (std::vector<std::string>{"fonda", "terminal", "app"}));
    const std::vector<std::string> atteso = {
        "src/app/A.h:3: POSIX header <termios.h> outside src/fonda/os/",
        "src/fonda/log/Excused.cpp:2: includes \"terminal/view/V.h\": fonda/log may not include terminal/view: "
        "layer terminal comes after fonda",
        "src/fonda/log/Log.cpp:5: includes \"terminal/view/V.h\": fonda/log may not include terminal/view: layer "
        "terminal comes after fonda",
        "src/fonda/log/Log.cpp:7: POSIX header <pthread.h> outside src/fonda/os/",
        "src/shell/: a layer folder missing from src/layers.txt",
        "src/terminal/Loose.h: outside any unit folder of its layer",
        "src/terminal/hex/: a unit folder missing from src/layers.txt (add it to the line of layer terminal, in "
        "its place in the order)",
        "src/terminal/model/M.h:2: includes \"terminal/view/V.h\": terminal/model may not include terminal/view, a "
        "later unit of terminal (earlier units: none)",
        "src/terminal/model/M.h:3: includes \"terminal/hex/H.h\", which names no unit of src/layers.txt",
        "src/terminal/view/V.cpp:1: includes \"../../app/A.h\": terminal/view may not include app: layer app comes "
        "after terminal",
        "src/terminal/view/V.cpp:2: POSIX header <arpa/inet.h> outside src/fonda/os/",
    };
    EXPECT_EQ(Offese(root, s, false), atteso);

    write("layers.txt", "layer fonda: log\nbase fonda/tools terminal/*\nallow posix\nlayers fonda\n");
    const Strati guasto = Leggi(root / "layers.txt");
    ASSERT_EQ(guasto.errors.size(), 4u);
    EXPECT_NE(guasto.errors[0].find(":3: not a line of this file: allow posix"), std::string::npos);
    EXPECT_NE(guasto.errors[1].find(":4: not a line of this file: layers fonda"), std::string::npos);
    EXPECT_NE(guasto.errors[2].find("base tier names fonda/tools, which is no unit of a layer"), std::string::npos);
    EXPECT_NE(guasto.errors[3].find("base tier names terminal/*"), std::string::npos);
}

} // namespace
} // namespace Nivara
