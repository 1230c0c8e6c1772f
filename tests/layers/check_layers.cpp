// Checks the layer rules of a source tree and prints every breach:
//  - a file under core/ includes a Qt header outside QtCore (module-qualified or by
//    class name) or a header under views/;
//  - two folders include each other, directly or round a longer cycle;
//  - a folder is missing from the map, or includes a folder its row in the map does
//    not list. The map is ARCHITECTURE.md: its folder tables name each folder in the
//    first column and the folders it may include in the "Includes" column ("—" for
//    none; a header "Includes (besides the core)" lets the table's folders include
//    every core folder as well).
// Usage: check_layers SOURCE_ROOT QT_INCLUDE_ROOT MAP
// Exits 0 when the tree keeps the rules, 1 when it breaks one, 2 on bad arguments.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
    std::string target;
    bool angled = false;
    int line = 0;
};

std::vector<Include> includesOf(const fs::path& file) {
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> result;
    std::ifstream in(file);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::smatch m;
        if (std::regex_search(text, m, directive)) {
            result.push_back({m[2].str(), m[1].str() == "<", line});
        }
    }
    return result;
}

// "core/data/candle.h" -> "core/data"; files directly in a layer folder belong to it.
std::string folderOf(const std::string& relative) {
    const auto first = relative.find('/');
    if (first == std::string::npos) {
        return ".";
    }
    const auto second = relative.find('/', first + 1);
    if (second == std::string::npos) {
        return relative.substr(0, first);
    }
    return relative.substr(0, second);
}

bool isQtHeader(const std::string& name) {
    return name.size() > 1 && name[0] == 'Q' &&
           (std::isupper(static_cast<unsigned char>(name[1])) || name.rfind("Qt", 0) == 0);
}

// A Qt header is allowed in the core only when it is QtCore's.
bool isQtCoreHeader(const std::string& name, const fs::path& qtRoot) {
    if (name.rfind("QtCore/", 0) == 0 || name == "QtCore") {
        return true;
    }
    if (name.find('/') != std::string::npos) {
        return false;  // another module, qualified
    }
    return fs::exists(qtRoot / "QtCore" / name);
}

// What the map allows one folder to include.
struct Allowed {
    std::set<std::string> folders;
    bool anyCore = false;
};

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t`");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t`");
    return s.substr(first, last - first + 1);
}

std::vector<std::string> cellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row.substr(row.find('|') + 1));
    std::string cell;
    while (std::getline(in, cell, '|')) {
        cells.push_back(cell);
    }
    if (!cells.empty() && trimmed(cells.back()).empty()) {
        cells.pop_back();  // after the closing bar
    }
    return cells;
}

// The folder rows of the map's tables; nullopt when the map cannot be read.
std::optional<std::map<std::string, Allowed>> readMap(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::map<std::string, Allowed> map;
    std::string line;
    int includesColumn = -1;  // of the table being read; -1 outside a folder table
    bool besidesCore = false;
    while (std::getline(in, line)) {
        if (line.rfind('|', 0) != 0) {
            includesColumn = -1;
            continue;
        }
        const std::vector<std::string> cells = cellsOf(line);
        if (includesColumn < 0) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::string head = trimmed(cells[i]);
                if (head.rfind("Includes", 0) == 0) {
                    includesColumn = static_cast<int>(i);
                    besidesCore = head.find("besides the core") != std::string::npos;
                }
            }
            continue;
        }
        const auto column = static_cast<std::size_t>(includesColumn);
        const std::string folder = trimmed(cells.empty() ? std::string() : cells[0]);
        const auto slash = folder.find('/');
        if (cells.size() <= column || slash == std::string::npos) {
            continue;  // the line under the header, or a row of another kind
        }
        Allowed& allowed = map[folder];
        allowed.anyCore = besidesCore;
        std::stringstream names(cells[column]);
        std::string name;
        while (std::getline(names, name, ',')) {
            name = trimmed(name);
            if (name.empty() || name == "—" || name == "-") {
                continue;
            }
            // A bare name is a folder of the row's own layer.
            allowed.folders.insert(
                name.find('/') == std::string::npos ? folder.substr(0, slash + 1) + name : name);
        }
    }
    return map;
}

int run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: check_layers SOURCE_ROOT QT_INCLUDE_ROOT MAP\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path qtRoot = argv[2];
    if (!fs::is_directory(root) || !fs::is_directory(qtRoot / "QtCore")) {
        std::cerr << "check_layers: " << root << " or " << qtRoot / "QtCore"
                  << " is not a folder\n";
        return 2;
    }
    const auto map = readMap(argv[3]);
    if (!map || map->empty()) {
        std::cerr << "check_layers: " << argv[3] << " cannot be read or has no folder table\n";
        return 2;
    }

    int breaches = 0;
    std::map<std::string, std::set<std::string>> edges;
    std::map<std::pair<std::string, std::string>, std::string> example;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, root).generic_string();
        const std::string from = folderOf(relative);
        const bool core = relative.rfind("core/", 0) == 0;
        for (const Include& inc : includesOf(file)) {
            const std::string where = relative + ":" + std::to_string(inc.line);
            if (inc.angled) {
                if (core && isQtHeader(inc.target) && !isQtCoreHeader(inc.target, qtRoot)) {
                    std::cout << where << ": core includes <" << inc.target
                              << ">, which is not part of QtCore\n";
                    ++breaches;
                }
                continue;
            }
            if (core && inc.target.rfind("views/", 0) == 0) {
                std::cout << where << ": core includes the view header \"" << inc.target << "\"\n";
                ++breaches;
            }
            if (!fs::exists(root / inc.target)) {
                continue;  // generated (moc) or beside the file
            }
            const std::string to = folderOf(inc.target);
            if (to != from) {
                edges[from].insert(to);
                example.emplace(std::make_pair(from, to),
                                where + " includes \"" + inc.target + "\"");
            }
        }
    }

    // The map: every folder has a row, and includes only what its row lists. The
    // program's own files at the root may include any folder.
    std::set<std::string> folders;
    for (const fs::path& file : files) {
        folders.insert(folderOf(fs::relative(file, root).generic_string()));
    }
    for (const std::string& folder : folders) {
        if (folder != "." && map->count(folder) == 0) {
            std::cout << folder << ": not on the map (" << argv[3] << ")\n";
            ++breaches;
        }
    }
    for (const auto& [from, targets] : edges) {
        const auto row = map->find(from);
        if (row == map->end()) {
            continue;
        }
        for (const std::string& to : targets) {
            const Allowed& allowed = row->second;
            if (allowed.folders.count(to) == 0 && !(allowed.anyCore && to.rfind("core/", 0) == 0)) {
                std::cout << example[{from, to}] << ": " << from << " includes " << to
                          << ", which its row of the map does not list\n";
                ++breaches;
            }
        }
    }

    // Folder cycles: a depth-first search that reports each back edge's cycle once.
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::set<std::set<std::string>> reported;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const std::string& next : edges[node]) {
            if (state[next] == 1) {
                const auto start = std::find(path.begin(), path.end(), next);
                std::vector<std::string> cycle(start, path.end());
                const std::set<std::string> key(cycle.begin(), cycle.end());
                if (reported.insert(key).second) {
                    std::cout << "folder cycle:";
                    for (const auto& f : cycle) {
                        std::cout << ' ' << f << " ->";
                    }
                    std::cout << ' ' << next << '\n';
                    for (std::size_t i = 0; i < cycle.size(); ++i) {
                        const auto& a = cycle[i];
                        const auto& b = i + 1 < cycle.size() ? cycle[i + 1] : next;
                        std::cout << "  " << example[{a, b}] << '\n';
                    }
                    ++breaches;
                }
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[node] = 2;
    };
    std::vector<std::string> nodes;
    for (const auto& [node, targets] : edges) {
        nodes.push_back(node);
    }
    for (const auto& node : nodes) {
        if (state[node] == 0) {
            visit(node);
        }
    }

    if (breaches == 0) {
        std::cout << "layer rules kept: " << files.size() << " files, " << edges.size()
                  << " folders with includes, all on the map, no cycle\n";
        return 0;
    }
    std::cout << breaches << " breach(es) of the layer rules\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A folder that cannot be read is a bad argument, not a breach.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "check_layers: " << e.what() << '\n';
        return 2;
    } catch (...) {
        return 2;
    }
}
