#include "probe/prober_choice.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/data_dir.h"
#include "platform/linux/flow_socket_prober.h"
#include "platform/linux/icmp6_socket_prober.h"
#include "platform/linux/icmp_socket_prober.h"
#include "probe/helper_prober.h"

namespace hop {

namespace {

constexpr const char* helper_name = "hopscope-probe";

// The program's own helper, started; null with `error` saying why, after `what_failed`.
std::unique_ptr<helper_prober> start_own_helper(const std::string& what_failed, std::string& error) {
    // Only the helper of the program's own tree is tried: no other folder is trusted to hold
    // a program that is run with the capability to send raw packets.
    const std::string helper = probe_helper_path();
    if (helper.empty()) {
        error = what_failed + " (and the program's folder, where " + helper_name + " is looked for, is unknown)";
        return nullptr;
    }
    if (::access(helper.c_str(), X_OK) != 0) {
        error = what_failed + " (and the probe helper " + helper + " can't be run: " + std::strerror(errno) + ")";
        return nullptr;
    }
    std::string helper_error;
    int socket_error = 0;
    if (auto prober = helper_prober::start(helper, helper_error, socket_error)) return prober;
    // The trace adds how to allow ping sockets; this says what the helper needs. Only a helper
    // refused its socket lacks the capability; one that failed otherwise says why.
    if (socket_error == EPERM || socket_error == EACCES)
        error = what_failed + " (to probe through the helper, run as root: setcap cap_net_raw+ep " + helper + ")";
    else
        error = what_failed + " (" + helper_error + ")";
    return nullptr;
}

template <typename Prober>
std::unique_ptr<icmp_prober> own_socket(icmp_socket_kind kind, std::string& error) {
    return Prober::open(kind, error);
}

} // namespace

std::string probe_helper_path() {
    if (std::string built = build_tree_entry("probe-helper"); !built.empty()) return built;
    const std::string libexec = libexec_folder();
    if (libexec.empty()) return {};
    return (std::filesystem::path(libexec) / helper_name).string();
}

std::unique_ptr<icmp_prober> open_icmp_prober(ip_family family, std::string& error) {
    const auto open = family == ip_family::v6 ? own_socket<icmp6_socket_prober> : own_socket<icmp_socket_prober>;
    std::string ignored;
    if (auto ping = open(icmp_socket_kind::datagram, ignored)) return ping;
    std::string raw_error;
    if (auto raw = open(icmp_socket_kind::raw, raw_error)) return raw;
    return start_own_helper(raw_error, error);
}

std::unique_ptr<icmp_prober> open_prober(ip_family family, const probe_method_choice& choice, std::string& error) {
    if (choice.method == probe_method::icmp) return open_icmp_prober(family, error);
    // A program that may open raw sockets (root) sends its probes itself, as its ICMP probes;
    // any other goes through the helper. Both send UDP and TCP probes to IPv4 only: to an IPv6
    // destination the one fails to send (EAFNOSUPPORT), the other refuses (bad-family).
    std::string ignored;
    if (auto own = flow_socket_prober::open(choice, ignored)) return own;
    return open_flows_helper(choice, error);
}

std::unique_ptr<helper_prober> open_flows_helper(const probe_method_choice& choice, std::string& error) {
    // These probes need raw sockets: a program that may open them (root) serves its probes on
    // a thread of its own, as the helper would, sparing the helper's start; any other goes
    // through the helper, which opens its sockets for them beside its ICMP one.
    if (auto here = helper_prober::serve_here(choice.method)) {
        here->set_method(choice);
        return here;
    }
    const std::string name = choice.method == probe_method::tcp ? "TCP" : "UDP";
    auto helper = start_own_helper("Can't open " + name + " probe socket: " + std::strerror(EPERM), error);
    if (!helper) return nullptr;
    helper->set_method(choice);
    return helper;
}

} // namespace hop
