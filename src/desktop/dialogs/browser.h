#pragma once
// Opening web addresses in the user's browser, and the program's help.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace hop {

// What opening an address needs from the desktop: finding a browser, starting it, and
// telling the user when either fails. The desktop's own is desktop_browser; tests give theirs.
class web_browser {
public:
    virtual ~web_browser() = default;
    // Whether a program that opens web addresses can be found.
    virtual bool find_browser() = 0;
    // Starts it on ADDRESS and returns at once; false when it could not be started.
    virtual bool start_browser(const QUrl& address) = 0;
    // A message for the user.
    virtual void show_error(const QString& text) = 0;
};

// One way to start a browser on an address: a program and its arguments, run without a shell.
struct browser_command {
    QString program;
    QStringList arguments;
    friend bool operator==(const browser_command&, const browser_command&) = default;
};

// The commands $BROWSER names for ADDRESS, in the order to try them. $BROWSER is a list of
// commands separated by colons; in each, words are separated by spaces, "%s" stands for the
// address and "%%" for a percent sign, and a command without "%s" gets the address as its last
// argument. No shell reads the command, so an address can never change what it runs.
std::vector<browser_command> browser_commands(const QString& browser_variable, const QString& address);

// The desktop's browser: the commands of $BROWSER when it names any that can be found, and
// otherwise the desktop's opener (xdg-open on the PATH) through QDesktopServices, which also
// honours a handler the program registered for the address's scheme. The same opener serves
// the help's local pages and web addresses. Messages go to SHOW_ERROR, or without one to a
// message box captioned "Hopscope" over OWNER.
class desktop_browser final : public web_browser {
public:
    explicit desktop_browser(QWidget* owner, std::function<void(const QString&)> show_error = {});
    bool find_browser() override;
    bool start_browser(const QUrl& address) override;
    void show_error(const QString& text) override;

private:
    QWidget* owner_;
    std::function<void(const QString&)> show_error_;
};

// The two messages: no browser could be found, and the one found could not be started. Both
// name the file to read instead: the page ADDRESS when it is a local file (the help's pages
// are), else the installed help.
QString no_browser_message(const QUrl& address);
QString browser_not_started_message(const QUrl& address);

// Starts the browser on ADDRESS without waiting for it; a failure ends in one message and
// changes nothing else.
void open_in_browser(std::string_view address, web_browser& browser);
// The same through the desktop's browser, messages over OWNER.
void open_in_browser(std::string_view address, QWidget* owner);

// The name the Help menu opens.
inline constexpr const char* help_file_name = "HopHelp.hlp";

// The page that stands for help file FILE_NAME (HopHelp.hlp is the help's index.html), first
// found of: help/ in the data directory ($HOPSCOPE_DATA_DIR, or share/hopscope of the
// installed tree), share/hopscope/help beside the program's folder, and, for a program run
// from its build tree, the help folder its build-tree marker names (the source tree's
// resources/help). None when no such page exists.
std::optional<QString> find_help_page(std::string_view file_name = help_file_name);

// The address of the help's page for help file FILE_NAME at its section SECTION (an anchor of
// the page; empty for its top), or none when the help is not installed.
std::optional<QUrl> help_address(std::string_view section = {}, std::string_view file_name = help_file_name);

// The message when the help is not installed.
QString help_missing_message();

// Opens the program's help in the browser, at SECTION (empty: its top); a help that is not
// installed is reported as such.
void show_help(web_browser& browser, std::string_view section = {});
void show_help(QWidget* main_window, std::string_view section = {});

} // namespace hop
