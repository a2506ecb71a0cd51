#pragma once
// A folder under /tmp that every user may enter, for copies of programs that a test runs as
// the unprivileged user: the build tree may sit where that user cannot reach it (a clone
// under /root, whose folder is 0700).

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace hop::test {

class open_folder {
public:
    open_folder() {
        char name[] = "/tmp/hopscope-open-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path_ = name;
        chmod(name, 0755);
    }
    ~open_folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    open_folder(const open_folder&) = delete;
    open_folder& operator=(const open_folder&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Copies `file` into the folder as `name` (which may name sub-folders, made open to all)
    // with `mode` (chmod's, so setuid bits are kept); the copy's path, or "" when it could not
    // be made.
    std::string copy(const std::string& file, const std::string& name, mode_t mode) const {
        const std::string to = path_ + "/" + name;
        std::error_code error;
        std::filesystem::path at = path_;
        for (const auto& part : std::filesystem::path(name).parent_path()) {
            at /= part;
            std::filesystem::create_directory(at, error);
            if (error || chmod(at.c_str(), 0755) != 0) return "";
        }
        std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error || chmod(to.c_str(), mode) != 0) return "";
        return to;
    }

private:
    std::string path_;
};

// Runs `program` with `arguments` and `environment` added to ours, its standard input
// /dev/null, and returns its standard output; `status` gets its wait status.
inline std::string run_program(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, int& status) {
    status = -1;
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    close(out[0]);
    return text;
}

} // namespace hop::test
