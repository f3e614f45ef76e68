// A writable zip mount against a model of what a disk would hold: files with their content, and
// folders that stay until they are removed themselves (never because a file beside them or in
// them went). Every step's result and the whole tree after it must match the model, also after
// the working copy is committed and the archive mounted again.
#include <map>
#include <random>
#include <set>

#include "zip_test.h"

namespace kio_test {

namespace {

using kio::File_Flag;

constexpr File_Flag RW = File_Flag::READ | File_Flag::WRITE;

// One step: w(rite) path, m(kdir) path, r(emove) path, d (rmdir) path, n (rename) path to
// target, c(ommit): unmount, which moves the working copy over the archive, and mount again.
struct Step {
    char op = 'c';
    std::string path;
    std::string target;
};

struct Model {
    std::map<std::string, std::string> files;  // path -> content
    std::set<std::string> folders;             // every folder but the root

    static std::string parent(const std::string &path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    bool is_folder(const std::string &path) const { return path.empty() || folders.contains(path); }
    bool exists(const std::string &path) const { return files.contains(path) || folders.contains(path); }
    bool holds_anything(const std::string &folder) const {
        const std::string prefix = folder + "/";
        auto below = [&](const std::string &p) { return p.starts_with(prefix); };
        return std::any_of(files.begin(), files.end(), [&](const auto &f) { return below(f.first); }) ||
               std::any_of(folders.begin(), folders.end(), below);
    }
    // What the step should do to a disk, done to the model; false when it must be refused.
    bool apply(const Step &s, const std::string &content) {
        switch (s.op) {
            case 'w':
                if (!is_folder(parent(s.path)) || folders.contains(s.path)) return false;
                files[s.path] = content;
                return true;
            case 'm': {
                if (exists(s.path)) return false;
                for (std::string p = parent(s.path); !p.empty(); p = parent(p))
                    if (files.contains(p)) return false;
                for (std::string p = s.path; !p.empty(); p = parent(p)) folders.insert(p);
                return true;
            }
            case 'r': return files.erase(s.path) == 1;
            case 'd':
                if (!folders.contains(s.path) || holds_anything(s.path)) return false;
                folders.erase(s.path);
                return true;
            case 'n': {
                auto it = files.find(s.path);
                if (it == files.end() || exists(s.target) || !is_folder(parent(s.target))) return false;
                files[s.target] = it->second;
                files.erase(s.path);
                return true;
            }
        }
        return true;
    }
    // One line per folder ("a/") and file ("a/x=content"), sorted.
    std::string dump() const {
        std::set<std::string> lines;
        for (const std::string &f : folders) lines.insert(f + "/");
        for (const auto &[path, content] : files) lines.insert(path + "=" + content);
        std::string out;
        for (const std::string &line : lines) out += line + "\n";
        return out;
    }
};

class Zip_Model_Test : public Zip_Test {
protected:
    // The mount's tree in the model's dump form.
    std::string dump_mount(const std::string &mount_name) {
        std::set<std::string> lines;
        std::vector<std::string> pending{""};
        while (!pending.empty()) {
            const std::string folder = pending.back();
            pending.pop_back();
            std::vector<kio::Ent> entries;
            EXPECT_TRUE(kio::list(&ctx, mount_name + "://" + folder, &entries)) << folder;
            for (const kio::Ent &e : entries) {
                const std::string path = folder.empty() ? e.name : folder + "/" + e.name;
                if (e.kind == kio::Ent_Kind::DIRECTORY) {
                    lines.insert(path + "/");
                    pending.push_back(path);
                } else {
                    lines.insert(path + "=" + read_file(mount_name + "://" + path).value_or("<unreadable>"));
                }
            }
        }
        std::string out;
        for (const std::string &line : lines) out += line + "\n";
        return out;
    }

    bool run_step(kio::Mount **mount, const std::string &zip, const Step &s, const std::string &content) {
        switch (s.op) {
            case 'w': return write_file("z://" + s.path, content);
            case 'm': return kio::mkdir_all(&ctx, "z://" + s.path);
            case 'r': return kio::remove(&ctx, "z://" + s.path);
            case 'd': {
                kts::Scoped_Lock guard(kio::mount_lock(*mount));
                return kio::mount_operations(*mount)->rmdir(*mount, s.path);
            }
            case 'n': return kio::rename(&ctx, "z://" + s.path, "z://" + s.target);
            case 'c':
                unmount(*mount);
                *mount = mount_file(zip, "z", RW);
                return *mount != nullptr;
        }
        return false;
    }

    // Runs the steps on an archive that starts with the files `initial` (their folders made by
    // their names alone), checking each against the model; then the archive must pass unzip's
    // test and read back the same after it is committed.
    void run_steps(const std::string &zip, const std::vector<std::string> &initial, const std::vector<Step> &steps,
                   Model *model) {
        std::vector<Test_Entry> entries;
        for (const std::string &name : initial) {
            entries.push_back({.name = name, .data = "old " + name});
            model->files[name] = "old " + name;
            for (std::string p = Model::parent(name); !p.empty(); p = Model::parent(p)) model->folders.insert(p);
        }
        ASSERT_TRUE(fumo_test::write_native_file(zip, build_zip(entries).bytes));
        kio::Mount *mount = mount_file(zip, "z", RW);
        ASSERT_NE(mount, nullptr);
        for (core::usize i = 0; i < steps.size(); ++i) {
            const Step &s = steps[i];
            const std::string content = "v" + std::to_string(i);
            const bool expected = model->apply(s, content);
            SCOPED_TRACE(core::format("step %v: %v %v %v", i, s.op, s.path, s.target));
            ASSERT_EQ(run_step(&mount, zip, s, content), expected);
            ASSERT_EQ(dump_mount("z"), model->dump());
        }
        unmount(mount);
        Tool_Run test = run_tool({"unzip", "-t", zip});
        // unzip calls an archive without entries a warning (exit code 1).
        const bool empty = model->files.empty() && model->folders.empty();
        EXPECT_EQ(test.exit_code, empty ? 1 : 0) << test.output;
        if (empty) {
            EXPECT_NE(test.output.find("zipfile is empty"), std::string::npos) << test.output;
        }
        mount = mount_file(zip, "z", File_Flag::READ);
        ASSERT_NE(mount, nullptr);
        EXPECT_EQ(dump_mount("z"), model->dump()) << "after the commit";
        unmount(mount);
    }
};

TEST_F(Zip_Model_Test, FoldersStayUntilTheyAreRemovedThemselves) {
    struct Case {
        const char *what;
        std::vector<std::string> initial;
        std::vector<Step> steps;
        std::string expected;
    };
    const Case cases[] = {
        {"a folder made beside a file outlives the file",
         {},
         {{'w', "c.txt"}, {'m', "e"}, {'r', "c.txt"}},
         "e/\n"},
        {"nested empty folders outlive a removal and a commit",
         {},
         {{'m', "e/f/g"}, {'w', "x"}, {'r', "x"}, {'c'}},
         "e/\ne/f/\ne/f/g/\n"},
        {"a folder emptied by removing its last file stays",
         {},
         {{'m', "d"}, {'w', "d/f"}, {'r', "d/f"}, {'c'}},
         "d/\n"},
        {"a folder that only a file's name made stays when the file goes",
         {"d/e/f", "top"},
         {{'r', "d/e/f"}, {'c'}, {'r', "top"}},
         "d/\nd/e/\n"},
        {"moving the last file out of a folder keeps the folder",
         {"d/f"},
         {{'m', "g"}, {'n', "d/f", "g/f"}, {'c'}},
         "d/\ng/\ng/f=old d/f\n"},
        {"rmdir of a folder that holds anything is refused",
         {},
         {{'m', "d/e"}, {'w', "d/f"}, {'d', "d"}, {'r', "d/f"}, {'d', "d"}, {'d', "d/e"}, {'c'}},
         "d/\n"},
        {"rmdir takes the folder, and its folder stays",
         {"p/q/r"},
         {{'r', "p/q/r"}, {'d', "p/q"}, {'c'}, {'d', "p"}},
         ""},
        {"a removed folder stays gone after a commit; its name can be made again",
         {},
         {{'m', "a/b"}, {'c'}, {'d', "a/b"}, {'c'}, {'m', "a/b"}, {'w', "a/b/x"}, {'c'}},
         "a/\na/b/\na/b/x=v5\n"},
        {"files and folders do not take each other's names",
         {"f"},
         {{'m', "f"}, {'m', "f/g"}, {'m', "d"}, {'w', "d"}, {'d', "f"}, {'r', "d"}},
         "d/\nf=old f\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        run_steps(path("case" + std::to_string(n++) + ".zip"), c.initial, c.steps, &model);
        EXPECT_EQ(model.dump(), c.expected) << "the model itself";
    }
}

// Random steps over a few names that can be files and folders, with commits among them.
TEST_F(Zip_Model_Test, RandomStepsMatchTheModel) {
    const std::vector<std::string> names = {"a", "b", "a/c", "a/c/d", "x", "a/x", "a/c/y", "a/c/d/z", "b/x", "q/x"};
    constexpr char OPS[] = "wwwmmmrrdddnc";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(core::format("seed %v", seed));
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        for (int i = 0; i < 40; ++i) {
            Step s;
            s.op = OPS[rng() % (sizeof OPS - 1)];
            s.path = names[rng() % names.size()];
            s.target = names[rng() % names.size()];
            steps.push_back(s);
        }
        Model model;
        run_steps(path("random" + std::to_string(seed) + ".zip"), {"a/c/y", "b/x"}, steps, &model);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

}  // namespace kio_test
