#include "probe/prober_choice.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/data_dir.h"
#include "platform/linux/icmp6_socket_prober.h"
#include "platform/linux/icmp_socket_prober.h"
#include "probe/helper_prober.h"

namespace hop {

namespace {

constexpr const char* helper_name = "hopscope-probe";

} // namespace

std::string probe_helper_path() {
    if (std::string built = build_tree_entry("probe-helper"); !built.empty()) return built;
    const std::string libexec = libexec_folder();
    if (libexec.empty()) return {};
    return (std::filesystem::path(libexec) / helper_name).string();
}

namespace {

template <typename Prober>
std::unique_ptr<icmp_prober> own_socket(icmp_socket_kind kind, std::string& error) {
    return Prober::open(kind, error);
}

} // namespace

std::unique_ptr<icmp_prober> open_icmp_prober(ip_family family, std::string& error) {
    const auto open = family == ip_family::v6 ? own_socket<icmp6_socket_prober> : own_socket<icmp_socket_prober>;
    std::string ignored;
    if (auto ping = open(icmp_socket_kind::datagram, ignored)) return ping;
    std::string raw_error;
    if (auto raw = open(icmp_socket_kind::raw, raw_error)) return raw;

    // Only the helper of the program's own tree is tried: no other folder is trusted to hold
    // a program that is run with the capability to send raw packets.
    const std::string helper = probe_helper_path();
    if (helper.empty()) {
        error = raw_error + " (and the program's folder, where " + helper_name + " is looked for, is unknown)";
        return nullptr;
    }
    if (::access(helper.c_str(), X_OK) != 0) {
        error = raw_error + " (and the probe helper " + helper + " can't be run: " + std::strerror(errno) + ")";
        return nullptr;
    }
    std::string helper_error;
    int socket_error = 0;
    if (auto prober = helper_prober::start(helper, helper_error, socket_error)) return prober;
    // The trace adds how to allow ping sockets; this says what the helper needs. Only a helper
    // refused its socket lacks the capability; one that failed otherwise says why.
    if (socket_error == EPERM || socket_error == EACCES)
        error = raw_error + " (to probe through the helper, run as root: setcap cap_net_raw+ep " + helper + ")";
    else
        error = raw_error + " (" + helper_error + ")";
    return nullptr;
}

} // namespace hop
