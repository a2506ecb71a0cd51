#include "desktop/dialogs/browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#include "desktop/dialogs/picture_dialog.h"
#include "platform/data_dir.h"

namespace hop {

desktop_browser::desktop_browser(QWidget* owner, std::function<void(const QString&)> show_error)
    : owner_(owner), show_error_(std::move(show_error)) {}

bool desktop_browser::find_browser() {
    // The openers the desktop's services try first: the browser the user names in $BROWSER,
    // then the desktop's own opener of addresses.
    if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

bool desktop_browser::start_browser(const QUrl& address) { return QDesktopServices::openUrl(address); }

void desktop_browser::show_error(const QString& text) {
    if (show_error_)
        show_error_(text);
    else
        show_message(owner_, text);
}

void open_in_browser(std::string_view address, web_browser& browser) {
    if (!browser.find_browser()) {
        browser.show_error(QString::fromUtf8(no_browser_text));
        return;
    }
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    if (!browser.start_browser(url)) browser.show_error(QString::fromUtf8(browser_not_started_text));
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
    folders << QStringLiteral(HOPSCOPE_SOURCE_HELP_DIR);
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder).filePath(QString::fromLatin1(page)));
        if (info.isFile()) return info.absoluteFilePath();
    }
    return std::nullopt;
}

void show_help(web_browser& browser) {
    const std::optional<QString> page = find_help_page();
    if (!page) {
        browser.show_error(QStringLiteral("The help (%1) is not installed: no help/index.html was found beside the "
                                          "program's maps.")
                               .arg(QString::fromLatin1(help_file_name)));
        return;
    }
    const std::string address = QUrl::fromLocalFile(*page).toString().toStdString();
    open_in_browser(address, browser);
}

void show_help(QWidget* main_window) {
    desktop_browser browser(main_window);
    show_help(browser);
}

} // namespace hop
