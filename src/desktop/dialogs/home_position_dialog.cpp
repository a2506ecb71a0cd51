/*
 * Turns what the user types as a home position into the setting's text. ask_home_position loops
 * over an input box and gives each text to read_home_choice, which tries coordinates first and the
 * map's city lists second. An error in the returned home_choice keeps the loop going; a choice
 * without one ends it.
 */
#include "desktop/dialogs/home_position_dialog.h"

#include <QInputDialog>
#include <QMessageBox>

#include <cctype>

#include "placement/home_position.h"

namespace hop {

namespace {

// A name folded for comparison: lower case, underscores as blanks, runs of blanks as one,
// none at the ends.
std::string folded(std::string_view name) {
    // "__New_ York " becomes "new york": the leading blanks meet an empty result, the second inner
    // blank meets a blank already there, and the loop at the end removes the trailing one.
    std::string out;
    for (const char raw : name) {
        // std::tolower is undefined for negative values other than EOF, so a char above 127 must
        // pass through unsigned char.
        const char c = raw == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool has_digit_or_comma(std::string_view text) {
    for (const char c : text)
        if (c == ',' || std::isdigit(static_cast<unsigned char>(c))) return true;
    return false;
}

} // namespace

home_choice read_home_choice(std::string_view text, const map_layers& maps) {
    home_choice choice;
    const std::string wanted = folded(text);
    if (wanted.empty()) return choice;
    const home_reading reading = read_home_position(text);
    if (reading.home) {
        choice.home = reading.home;
        return choice;
    }
    // Text with figures in it was meant as coordinates: their error says what is wrong.
    if (has_digit_or_comma(text)) {
        choice.error = reading.error;
        return choice;
    }
    // The first match wins, in the order of the lists and then of each chain. The folded text is
    // not empty here, so a city with a blank name cannot match.
    for (const city_t* list : maps.city_lists) {
        for (const city_t* city = list; city != nullptr; city = city->next) {
            if (folded(city->name) != wanted) continue;
            choice.home = geo_point{city->latitude, city->longitude};
            choice.city = city->name;
            return choice;
        }
    }
    choice.error = "No city called \"" + std::string(text) + "\" is in the map's city lists";
    return choice;
}

std::optional<std::string> ask_home_position(QWidget* owner, const std::string& current, const map_layers& maps) {
    QString text = QString::fromStdString(current);
    while (true) {
        bool ok = false;
        // The typed text replaces the starting one, so after an error the user goes on from it.
        text = QInputDialog::getText(owner, QStringLiteral("Home Position"),
                                     QStringLiteral("Where your traces are sent from: a city, or LAT,LON in "
                                                    "decimal degrees (empty for none)."),
                                     QLineEdit::Normal, text, &ok);
        if (!ok) return std::nullopt;
        const home_choice choice = read_home_choice(text.toStdString(), maps);
        // A city is given back as the text of its coordinates; its name is not kept.
        if (choice.error.empty()) return choice.home ? home_position_text(*choice.home) : std::string();
        QMessageBox::warning(owner, QStringLiteral("Home Position"), QString::fromStdString(choice.error));
    }
}

} // namespace hop
