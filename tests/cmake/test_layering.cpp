// The layering check: each file may include only the headers of its own library and of the libraries it links
// (theirs and what they pass on), and no two folders link each other in a circle. The build already refuses a
// header of a folder whose library is not linked; this also catches what one include root per folder lets through
// (a library of a folder including a sibling library's header it does not link) and a circle of links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vormika {
namespace {

// What the build says (tests/layering.cmake): each target's folder, files and links.
struct Facts {
  std::map<std::string, std::string> folderOf;
  std::map<std::string, std::set<std::string>> sources;
  std::map<std::string, std::set<std::string>> links;   // all the target links itself
  std::map<std::string, std::set<std::string>> passes;  // what it passes on to whoever links it
};

Facts ReadFacts(std::istream& in) {
  Facts facts;
  std::string kind, target, value;
  while (in >> kind >> target >> value) {
    if (kind == "target") facts.folderOf[target] = value;
    else if (kind == "source") facts.sources[target].insert(value);
    else if (kind == "LINK_LIBRARIES") facts.links[target].insert(value);
    else if (kind == "INTERFACE_LINK_LIBRARIES") facts.passes[target].insert(value);
  }
  return facts;
}

// Path (from the source root) to text, for every file of the folders the facts name.
using Tree = std::map<std::string, std::string>;

std::string FolderOf(const std::string& path) { return path.substr(0, path.find('/')); }
std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string StemOf(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return DirOf(path) + name.substr(0, name.rfind('.'));
}

struct Result {
  std::vector<std::string> faults;
  int includesChecked = 0;
};

Result LayeringFaults(const Facts& facts, const Tree& tree) {
  Result result;
  auto known = [&](const std::string& t) { return facts.folderOf.contains(t); };

  // The targets a file of `target` may take headers from.
  std::function<void(const std::string&, std::set<std::string>&)> reach = [&](const std::string& t,
                                                                               std::set<std::string>& seen) {
    if (!known(t) || !seen.insert(t).second) return;
    if (auto p = facts.passes.find(t); p != facts.passes.end())
      for (const std::string& next : p->second) reach(next, seen);
  };
  auto visible = [&](const std::string& target) {
    std::set<std::string> seen{target};
    if (auto l = facts.links.find(target); l != facts.links.end())
      for (const std::string& next : l->second) reach(next, seen);
    return seen;
  };

  // The targets a file belongs to: those that list it, else those that list a source of the same name (a header
  // beside its .cpp), else every target of its folder (a header of its own).
  auto owners = [&](const std::string& path) {
    std::set<std::string> found;
    for (const auto& [t, files] : facts.sources)
      if (files.contains(path)) found.insert(t);
    if (!found.empty()) return found;
    for (const auto& [t, files] : facts.sources)
      for (const std::string& f : files)
        if (StemOf(f) == StemOf(path)) found.insert(t);
    if (!found.empty()) return found;
    for (const auto& [t, folder] : facts.folderOf)
      if (folder == FolderOf(path)) found.insert(t);
    return found;
  };

  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  for (const auto& [path, text] : tree) {
    const std::set<std::string> mine = owners(path);
    if (mine.empty()) continue;
    std::set<std::string> allowed;
    for (const std::string& t : mine) allowed.merge(visible(t));
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (!std::regex_search(line, m, include)) continue;
      const std::string named = m[1];
      std::string target = tree.contains(DirOf(path) + named) ? DirOf(path) + named : named;
      if (!tree.contains(target) && !std::filesystem::path(named).has_parent_path()) continue;  // generated
      ++result.includesChecked;
      if (!tree.contains(target)) {
        result.faults.push_back(path + " includes " + named + ", which is no library's header");
        continue;
      }
      const std::set<std::string> theirs = owners(target);
      const bool ok = std::any_of(theirs.begin(), theirs.end(), [&](const std::string& t) { return allowed.contains(t); });
      if (!ok) {
        std::string by;
        for (const std::string& t : theirs) by += (by.empty() ? "" : ", ") + t;
        result.faults.push_back(path + " includes " + named + " (" + (by.empty() ? "no library" : by) +
                                "), which its library does not link");
      }
    }
  }

  // Folders in a circle: a depth-first walk over the links between folders.
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [t, linked] : facts.links)
    for (const std::string& d : linked)
      if (known(t) && known(d) && facts.folderOf.at(t) != facts.folderOf.at(d))
        uses[facts.folderOf.at(t)].insert(facts.folderOf.at(d));
  std::map<std::string, int> mark;  // 1 on the walk, 2 done
  std::vector<std::string> walk;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    mark[folder] = 1;
    walk.push_back(folder);
    for (const std::string& next : uses[folder]) {
      if (mark[next] == 1) {
        std::string circle;
        for (auto at = std::find(walk.begin(), walk.end(), next); at != walk.end(); ++at) circle += *at + " -> ";
        result.faults.push_back("folders link in a circle: " + circle + next);
      } else if (mark[next] == 0) {
        visit(next);
      }
    }
    walk.pop_back();
    mark[folder] = 2;
  };
  for (const auto& [folder, _] : uses)
    if (mark[folder] == 0) visit(folder);
  return result;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Layering, TheTreeHasNoIncludeUpOrAcross) {
  std::ifstream in(VORMIKA_LAYERING_FACTS);
  ASSERT_TRUE(in) << VORMIKA_LAYERING_FACTS;
  const Facts facts = ReadFacts(in);
  // A check over nothing proves nothing: the libraries every program is built from are there.
  for (const char* t : {"vormika_game", "vormika_text", "vormika_settings", "vormika_ui", "vormika_station_core"})
    ASSERT_TRUE(facts.folderOf.contains(t)) << t;

  Tree tree;
  std::set<std::string> folders;
  for (const auto& [_, folder] : facts.folderOf) folders.insert(folder);
  const std::filesystem::path root = VORMIKA_SOURCE_DIR;
  for (const std::string& folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      tree[std::filesystem::relative(entry.path(), root).generic_string()] =
          std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  const Result result = LayeringFaults(facts, tree);
  EXPECT_EQ(Joined(result.faults), "");
  EXPECT_GT(result.includesChecked, 100);
}

// Rule: an include that runs up (a lower library into an upper one), across (into a library it does not link,
// or a sibling library of its own folder) or out of the libraries, and a circle of links, are each reported.
TEST(Layering, PlantedWrongIncludesAreFound) {
  std::istringstream text(
      "target core game\n"
      "source core game/rules.cpp\n"
      "target text text\n"
      "source text text/escape.cpp\n"
      "target ini settings\n"
      "source ini settings/ini.cpp\n"
      "target book settings\n"
      "source book settings/book.cpp\n"
      "LINK_LIBRARIES book core\n"
      "LINK_LIBRARIES book ini\n"
      "target page upload\n"
      "source page upload/page.cpp\n"
      "LINK_LIBRARIES page book\n"
      "INTERFACE_LINK_LIBRARIES book core\n"
      "LINK_LIBRARIES core Qt6::Core\n");
  const Facts facts = ReadFacts(text);
  const Tree tree = {
      {"game/rules.h", ""},
      {"game/rules.cpp", "#include \"game/rules.h\"\n#include \"text/escape.h\"\n"},  // across: core links no text
      {"text/escape.h", ""},
      {"text/escape.cpp", "#include \"escape.h\"\n#include <string>\n"},
      {"settings/ini.h", ""},
      {"settings/ini.cpp", "#include \"settings/book.h\"\n"},  // up, inside its folder: ini links no book
      {"settings/book.h", "#include \"game/rules.h\"\n#include \"settings/ini.h\"\n"},
      {"settings/book.cpp", "#include \"settings/book.h\"\n  #  include \"upload/page.h\"\n"},  // up
      {"upload/page.h", "#include \"settings/book.h\"\n#include \"game/rules.h\"\n"},  // game passed on by book
      {"upload/page.cpp", "#include \"upload/page.h\"\n#include \"bench/probe.h\"\n"},  // out of the libraries
  };
  Result result = LayeringFaults(facts, tree);
  std::sort(result.faults.begin(), result.faults.end());
  EXPECT_EQ(Joined(result.faults),
            "game/rules.cpp includes text/escape.h (text), which its library does not link\n"
            "settings/book.cpp includes upload/page.h (page), which its library does not link\n"
            "settings/ini.cpp includes settings/book.h (book), which its library does not link\n"
            "upload/page.cpp includes bench/probe.h, which is no library's header\n");

  // The old circle of settings and upload.
  std::istringstream circle(
      "target book settings\nsource book settings/book.cpp\nLINK_LIBRARIES book page\n"
      "target page upload\nsource page upload/page.cpp\nLINK_LIBRARIES page book\n");
  EXPECT_EQ(Joined(LayeringFaults(ReadFacts(circle), {}).faults),
            "folders link in a circle: settings -> upload -> settings\n");
}

}  // namespace
}  // namespace vormika
