#pragma once
// Opening web addresses in the user's browser, and the program's help.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string_view>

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

// The desktop's browser: found as the opener the desktop provides for web addresses ($BROWSER,
// or xdg-open on the PATH), started through QDesktopServices (which also honours a handler
// the program registered for the address's scheme). Messages go to SHOW_ERROR, or without
// one to a message box captioned "Hopscope" over OWNER.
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

// The two messages: no browser could be found, and the one found could not be started.
inline constexpr const char* no_browser_text = "No web browser to load help. See readme.txt";
inline constexpr const char* browser_not_started_text = "No web browser to load help. Visit See readme.txt";

// Starts the browser on ADDRESS without waiting for it; a failure ends in one message and
// changes nothing else.
void open_in_browser(std::string_view address, web_browser& browser);
// The same through the desktop's browser, messages over OWNER.
void open_in_browser(std::string_view address, QWidget* owner);

// The name the Help menu opens.
inline constexpr const char* help_file_name = "HopHelp.hlp";

// The page that stands for help file FILE_NAME (HopHelp.hlp is the help's index.html), first
// found of: help/ in the data directory (the current directory when it holds maps/,
// $HOPSCOPE_DATA_DIR, or share/hopscope of the installed tree), share/hopscope/help beside
// the program's folder, and the source tree's resources/help. None when no such page exists.
std::optional<QString> find_help_page(std::string_view file_name = help_file_name);

// Opens the program's help in the browser; a help that is not installed is reported as such.
void show_help(web_browser& browser);
void show_help(QWidget* main_window);

} // namespace hop
