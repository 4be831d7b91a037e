// The modules of the tree (a .h and its .cc, named by their path without the
// extension) include each other in one direction only: a module that
// includes another, directly or through others, is never included back by
// it. A cycle makes the two halves one piece that can only be read, built and
// changed whole. The graph is made from the #include lines of every .h, .cc
// and .inc file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using TModules = std::map<std::string, std::set<std::string>>;  // each module and those it includes
using TCycle = std::vector<std::string>;                           // the modules of one cycle, sorted

std::string ModuleOf(const fs::path& file) { return fs::path(file).replace_extension().generic_string(); }

// The module that `target`, as written in an #include of `file`, names; ""
// for a header from outside the tree.
std::string IncludedModule(const fs::path& root, const fs::path& file, bool angled, const std::string& target) {
  if (angled) return target.rfind("keepwise/", 0) == 0 ? ModuleOf(target.substr(9)) : "";
  if (fs::exists(root / target)) return ModuleOf(target);
  return ModuleOf((file.parent_path() / target).lexically_normal());
}

TModules ModulesOf(const fs::path& root, const std::vector<std::string>& folders) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  TModules modules;
  std::vector<std::pair<std::string, std::string>> includes;
  for (const std::string& folder : folders) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cc" && extension != ".inc") continue;
      const fs::path file = entry.path().lexically_relative(root);
      const std::string module = ModuleOf(file);
      modules[module];
      std::ifstream in(entry.path());
      std::smatch match;
      for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, match, include)) continue;
        const std::string target = IncludedModule(root, file, match[1] == "<", match[2]);
        if (!target.empty() && target != module) includes.emplace_back(module, target);
      }
    }
  }
  for (const auto& [from, to] : includes) {
    if (modules.contains(to)) modules[from].insert(to);
  }
  return modules;
}

// The groups of modules that reach each other (Tarjan's strongly connected
// components), each of two or more modules.
std::vector<TCycle> CyclesOf(const TModules& modules) {
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<TCycle> cycles;
  std::function<void(const std::string&)> visit = [&](const std::string& module) {
    index[module] = low[module] = static_cast<int>(index.size());
    stack.push_back(module);
    onStack.insert(module);
    for (const std::string& next : modules.at(module)) {
      if (!index.contains(next)) {
        visit(next);
        low[module] = std::min(low[module], low[next]);
      } else if (onStack.contains(next)) {
        low[module] = std::min(low[module], index[next]);
      }
    }
    if (low[module] != index[module]) return;
    TCycle group;
    for (std::string member; member != module;) {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      group.push_back(member);
    }
    std::sort(group.begin(), group.end());
    if (group.size() > 1) cycles.push_back(group);
  };
  for (const auto& [module, includes] : modules) {
    if (!index.contains(module)) visit(module);
  }
  return cycles;
}

std::string Shown(const TCycle& cycle) {
  std::string text;
  for (const std::string& module : cycle) text += (text.empty() ? "" : " <-> ") + module;
  return text;
}

TEST(IncludeCycles, AreFoundThroughHeadersAndSourcesOfAnyFolder) {
  testing_support::TTestFolder folder;
  const fs::path root = folder.Path();
  const std::map<std::string, std::string> files = {
      {"a/one.h", "#include <keepwise/b/two.h>\n"},
      {"a/one.cc", "#include <keepwise/a/one.h>\n"},
      {"b/two.h", "#include <vector>\n"},
      {"b/two.cc", "#include \"c/three.h\"\n"},
      {"c/three.h", ""},
      {"c/three.cc", "  #  include \"../a/one.h\"\n#include <keepwise/elsewhere/four.h>\n"},
      {"c/alone.h", "#include \"three.h\"\n"},
  };
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    testing_support::WriteWholeFile((root / name).string(), text);
  }
  EXPECT_EQ(CyclesOf(ModulesOf(root, {"a", "b", "c"})), (std::vector<TCycle>{{"a/one", "b/two", "c/three"}}));
  EXPECT_TRUE(CyclesOf(ModulesOf(root, {"a", "b"})).empty()) << "c/three is outside the folders asked for";
}

TEST(IncludeCycles, NoModuleOfTheTreeIncludesItselfThroughOthers) {
  const std::vector<std::string> folders = {"platform", "persistence", "qt", "cli", "demo", "demo-qt"};
  const TModules modules = ModulesOf(KEEPWISE_SOURCE_DIR, folders);
  ASSERT_TRUE(modules.contains("platform/stores/ini_file")) << "the tree was not found at " << KEEPWISE_SOURCE_DIR;
  for (const TCycle& cycle : CyclesOf(modules)) ADD_FAILURE() << "modules that include each other: " << Shown(cycle);
}

}  // namespace
