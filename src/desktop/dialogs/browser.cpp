#include "desktop/dialogs/browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <string>

#include "desktop/dialogs/picture_dialog.h"
#include "platform/data_dir.h"

namespace hop {

desktop_browser::desktop_browser(QWidget* owner, std::function<void(const QString&)> show_error)
    : owner_(owner), show_error_(std::move(show_error)) {}

std::vector<browser_command> browser_commands(const QString& browser_variable, const QString& address) {
    std::vector<browser_command> commands;
    for (const QString& entry : browser_variable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QStringList words = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        bool has_address = false;
        for (QString& word : words) {
            QString out;
            for (qsizetype i = 0; i < word.size(); ++i) {
                if (word[i] == QLatin1Char('%') && i + 1 < word.size() && word[i + 1] == QLatin1Char('s')) {
                    out += address;
                    has_address = true;
                    ++i;
                } else if (word[i] == QLatin1Char('%') && i + 1 < word.size() && word[i + 1] == QLatin1Char('%')) {
                    out += QLatin1Char('%');
                    ++i;
                } else {
                    out += word[i];
                }
            }
            word = out;
        }
        browser_command command{words.takeFirst(), words};
        if (!has_address) command.arguments << address;
        commands.push_back(std::move(command));
    }
    return commands;
}

namespace {

// A program named by path, or found on the PATH; empty when there is none.
QString find_program(const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// The commands of $BROWSER for ADDRESS whose programs exist.
std::vector<browser_command> found_browser_commands(const QString& address) {
    std::vector<browser_command> found;
    for (browser_command& command : browser_commands(qEnvironmentVariable("BROWSER"), address)) {
        command.program = find_program(command.program);
        if (!command.program.isEmpty()) found.push_back(std::move(command));
    }
    return found;
}

} // namespace

bool desktop_browser::find_browser() {
    // $BROWSER's commands first, then the desktop's own opener of addresses.
    if (!found_browser_commands(QString()).empty()) return true;
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

bool desktop_browser::start_browser(const QUrl& address) {
    const std::vector<browser_command> commands = found_browser_commands(address.toString(QUrl::FullyEncoded));
    for (const browser_command& command : commands)
        if (QProcess::startDetached(command.program, command.arguments)) return true;
    if (!commands.empty() && QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    return QDesktopServices::openUrl(address);
}

void desktop_browser::show_error(const QString& text) {
    if (show_error_)
        show_error_(text);
    else
        show_message(owner_, text);
}

namespace {

// The file to read without a browser: the local page itself, or the installed help.
QString page_to_read(const QUrl& address) {
    if (address.isLocalFile()) return QDir::toNativeSeparators(address.toLocalFile());
    const std::optional<QString> page = find_help_page();
    return page ? QDir::toNativeSeparators(*page) : QStringLiteral("the help in share/hopscope/help");
}

} // namespace

QString no_browser_message(const QUrl& address) {
    return QStringLiteral("No web browser to load help. See %1").arg(page_to_read(address));
}

QString browser_not_started_message(const QUrl& address) {
    return QStringLiteral("The web browser could not be started to load help. See %1").arg(page_to_read(address));
}

void open_in_browser(std::string_view address, web_browser& browser) {
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    if (!browser.find_browser()) {
        browser.show_error(no_browser_message(url));
        return;
    }
    if (!browser.start_browser(url)) browser.show_error(browser_not_started_message(url));
}

void open_in_browser(std::string_view address, QWidget* owner) {
    desktop_browser browser(owner);
    open_in_browser(address, browser);
}

namespace {

// The help files the program's menus name, and the pages that stand for them.
struct help_page {
    std::string_view file_name;
    const char* page;
};
constexpr help_page help_pages[] = {{help_file_name, "index.html"}};

QString from_local(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

std::optional<QString> find_help_page(std::string_view file_name) {
    const char* page = nullptr;
    for (const help_page& p : help_pages)
        if (p.file_name == file_name) page = p.page;
    if (!page) return std::nullopt;

    QStringList folders{from_local(data_directory()) + QStringLiteral("/help")};
    const std::string program = bin_folder();
    if (!program.empty()) folders << from_local(program) + QStringLiteral("/../share/hopscope/help");
    if (const std::string built = build_tree_entry("help"); !built.empty()) folders << from_local(built);
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder).filePath(QString::fromLatin1(page)));
        if (info.isFile()) return info.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QUrl> help_address(std::string_view section, std::string_view file_name) {
    const std::optional<QString> page = find_help_page(file_name);
    if (!page) return std::nullopt;
    QUrl url = QUrl::fromLocalFile(*page);
    if (!section.empty()) url.setFragment(QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())));
    return url;
}

QString help_missing_message() {
    return QStringLiteral("The help (%1) is not installed: no help/index.html was found beside the program's maps.")
        .arg(QString::fromLatin1(help_file_name));
}

void show_help(web_browser& browser, std::string_view section) {
    const std::optional<QUrl> address = help_address(section);
    if (!address) {
        browser.show_error(help_missing_message());
        return;
    }
    open_in_browser(address->toString(QUrl::FullyEncoded).toStdString(), browser);
}

void show_help(QWidget* main_window, std::string_view section) {
    desktop_browser browser(main_window);
    show_help(browser, section);
}

} // namespace hop
