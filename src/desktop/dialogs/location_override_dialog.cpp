#include "desktop/dialogs/location_override_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "platform/qt/dialog_units.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A coordinate field's text with its decimal separator as '.', as the checks and the update
// cache read it. The locale's separator, '.' and ',' are each taken as one: no coordinate
// is large enough for a group separator, so a comma can only mean a fraction.
QString plain_decimal(QString text, const QString& point) {
    if (point != QStringLiteral(".")) text.replace(point, QStringLiteral("."));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// A name token of the city files with its blanks back.
QString name_text(const std::string& token) { return qs(token).replace(QLatin1Char('_'), QLatin1Char(' ')); }

// A city's position as the correction would take it, shorter: "31.30 N, 120.60 E".
QString city_position_text(const city_t& city) {
    const position_texts p = city_position_texts(city.latitude, city.longitude);
    return qs(p.latitude).trimmed() + QLatin1Char(' ') + QLatin1Char(p.latitude_word[0]) + QStringLiteral(", ") +
           qs(p.longitude).trimmed() + QLatin1Char(' ') + QLatin1Char(p.longitude_word[0]);
}

// A number the dialog puts into a field, with the locale's decimal separator.
QString local_decimal(QString text, const QString& point) {
    if (point != QStringLiteral(".")) text.replace(QStringLiteral("."), point);
    return text;
}

} // namespace

QString city_list_text(const city_t& city) {
    QString text = name_text(city.name);
    if (city.place == nullptr) return text;
    for (const std::string* part : {&city.place->region, &city.place->country})
        if (!part->empty()) text += QStringLiteral(", ") + name_text(*part);
    return text;
}

bool ask_yes_no(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Hopscope"), question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool location_override_dialog::correctable(int index, const row_t& row) { return index > 0 && !row.data.is_message(); }

location_override_dialog::location_override_dialog(const row_t& row, override_context& context, QWidget* owner)
    : QDialog(owner), context_(context) {
    build();
    fill(row);
}

void location_override_dialog::build() {
    setWindowTitle(QStringLiteral("Update Latitude & Longitude Resolving"));
    setModal(true);
    const dialog_base_units units = font_base_units(fontMetrics());
    auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(dialog_units_rect(units, x, y, width, height));
    };
    // A caption wider in this font than its place grows away from the side it is aligned to,
    // so its text is never clipped.
    auto fit = [](QWidget* w, Qt::Alignment align) {
        const int need = w->sizeHint().width() - w->width();
        if (need <= 0) return;
        QRect r = w->geometry();
        if (align & Qt::AlignRight)
            r.setLeft(r.left() - need);
        else if (align & Qt::AlignHCenter)
            r.adjust(-need / 2, 0, need - need / 2, 0);
        else
            r.setRight(r.right() + need);
        w->setGeometry(r);
    };
    auto label = [&](const char* text, Qt::Alignment align, int x, int y, int width, int height) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setAlignment(align | Qt::AlignVCenter);
        place(l, x, y, width, height);
        fit(l, align);
        return l;
    };
    setFixedSize(dialog_units_size(units, 358, 215));

    // Frames first, so that the controls inside them are stacked above them.
    position_box_ = new QGroupBox(QStringLiteral("Latitude and Longitude"), this);
    place(position_box_, 18, 68, 153, 100);
    city_box_ = new QGroupBox(QStringLiteral("City Location"), this);
    place(city_box_, 191, 68, 144, 101);

    // Created in the order the keyboard visits them.
    label("IP name :", Qt::AlignRight, 13, 8, 46, 10);
    host_ = new QLineEdit(this);
    host_->setReadOnly(true);
    place(host_, 39, 19, 133, 13);

    label("Determine Position by :", Qt::AlignHCenter, 181, 8, 88, 12);
    by_position_ = new QRadioButton(QStringLiteral("Latitude and Longitude"), this);
    place(by_position_, 213, 23, 100, 11);
    by_city_ = new QRadioButton(QStringLiteral("City Location"), this);
    place(by_city_, 213, 37, 84, 12);

    QLabel* old_lat_caption = label("Old Latitude : ", Qt::AlignRight, 30, 87, 51, 9);
    old_latitude_ = label("Unresolved", Qt::AlignHCenter, 94, 87, 58, 10);
    QLabel* new_lat_caption = label("New Latitude : ", Qt::AlignRight, 27, 106, 49, 11);
    latitude_ = new QLineEdit(this);
    place(latitude_, 83, 105, 38, 14);
    new_lat_caption->setBuddy(latitude_);
    north_ = new QRadioButton(QStringLiteral("North"), this);
    place(north_, 133, 105, 32, 8);
    south_ = new QRadioButton(QStringLiteral("South"), this);
    place(south_, 133, 114, 33, 8);

    QLabel* old_lon_caption = label("Old Longitude : ", Qt::AlignLeft, 28, 126, 54, 13);
    old_longitude_ = label("Unresolved", Qt::AlignHCenter, 95, 126, 59, 11);
    QLabel* new_lon_caption = label("New Longitude : ", Qt::AlignRight, 28, 143, 55, 10);
    longitude_ = new QLineEdit(this);
    place(longitude_, 83, 140, 38, 14);
    new_lon_caption->setBuddy(longitude_);
    east_ = new QRadioButton(QStringLiteral("East"), this);
    place(east_, 132, 140, 32, 8);
    west_ = new QRadioButton(QStringLiteral("West"), this);
    place(west_, 132, 148, 33, 8);

    city_list_ = new QListWidget(this);
    city_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    city_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // What screen readers call the fields: the captions without their colons.
    host_->setAccessibleName(QStringLiteral("IP name"));
    latitude_->setAccessibleName(QStringLiteral("New latitude"));
    longitude_->setAccessibleName(QStringLiteral("New longitude"));
    city_list_->setAccessibleName(QStringLiteral("City"));
    place(city_list_, 203, 83, 118, 74);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    place(ok_, 121, 185, 50, 14);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    place(cancel_, 185, 185, 50, 14);

    for (QRadioButton* b : {by_position_, by_city_, north_, south_, east_, west_}) fit(b, Qt::AlignLeft);

    // Three groups of radio buttons, each exclusive on its own although all share one parent.
    for (auto [a, b] : {std::pair{by_position_, by_city_}, std::pair{north_, south_}, std::pair{east_, west_}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(a);
        group->addButton(b);
    }

    position_widgets_ = {latitude_,       longitude_,      old_latitude_,  old_longitude_, north_,
                         south_,          east_,           west_,          position_box_,  old_lat_caption,
                         new_lat_caption, old_lon_caption, new_lon_caption};

    connect(ok_, &QPushButton::clicked, this, &location_override_dialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &location_override_dialog::reject);
    connect(by_position_, &QRadioButton::clicked, this, [this] {
        set_mode(true);
        position_changed_ = true;
    });
    connect(by_city_, &QRadioButton::clicked, this, [this] {
        set_mode(false);
        position_changed_ = true;
    });
    for (QRadioButton* hemisphere : {north_, south_, east_, west_})
        connect(hemisphere, &QRadioButton::clicked, this, [this] { position_changed_ = true; });
    // Only what the user types is checked; the texts the dialog sets itself are known good.
    connect(latitude_, &QLineEdit::textEdited, this,
            [this] { field_edited(latitude_, accepted_latitude_, coordinate_axis::latitude); });
    connect(longitude_, &QLineEdit::textEdited, this,
            [this] { field_edited(longitude_, accepted_longitude_, coordinate_axis::longitude); });
}

void location_override_dialog::fill(const row_t& row) {
    // The hop as the output window shows it; the update cache takes the address as shown, so
    // an address a trace file gave that is no IPv4 address is refused rather than taken for
    // 0.0.0.0.
    host_name_ = row_name_text(row.data);
    address_ = row_address_text(row.data);
    host_->setText(qs(host_name_));
    host_->setCursorPosition(0);

    // The old position as its location text gives it: the halves keep the text's own words.
    const std::optional<shown_location> shown =
        row.data.position ? parse_location_text(row.data.position->text) : std::nullopt;
    if (shown) {
        old_latitude_->setText(qs(shown->latitude_half));
        old_longitude_->setText(qs(shown->longitude_half));
        latitude_->setText(local_decimal(qs(shown->latitude), locale().decimalPoint()));
        longitude_->setText(local_decimal(qs(shown->longitude), locale().decimalPoint()));
        (shown->north ? north_ : south_)->setChecked(true);
        (shown->east ? east_ : west_)->setChecked(true);
    } else {
        // "Unresolved", or a text that is not a position.
        old_latitude_->setText(QString::fromLatin1(unresolved_text));
        old_longitude_->setText(QString::fromLatin1(unresolved_text));
        latitude_->setText(local_decimal(QStringLiteral("0.00"), locale().decimalPoint()));
        longitude_->setText(local_decimal(QStringLiteral("0.00"), locale().decimalPoint()));
        north_->setChecked(true);
        east_->setChecked(true);
    }
    accepted_latitude_ = latitude_->text();
    accepted_longitude_ = longitude_->text();
    position_changed_ = false;
    by_position_->setChecked(true);

    // Each city by its name with the blanks its file writes as underscores, then its region
    // and its country where the file names them; cities that still read alike get their
    // position too. Sorted as a list box sorts, without regard to case.
    for (const city_t* city = context_.cities; city != nullptr; city = city->next) cities_.push_back(city);
    std::vector<QString> names;
    names.reserve(cities_.size());
    for (const city_t* city : cities_) names.push_back(city_list_text(*city));
    std::vector<int> order(cities_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    const auto by_name = [&](int a, int b) {
        return names[static_cast<std::size_t>(a)].compare(names[static_cast<std::size_t>(b)], Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(order.begin(), order.end(), by_name);
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k + 1;
        while (end < order.size() && !by_name(order[k], order[end])) ++end;
        if (end - k > 1)
            for (std::size_t j = k; j < end; ++j) {
                const auto i = static_cast<std::size_t>(order[j]);
                names[i] += QStringLiteral(" (") + city_position_text(*cities_[i]) + QLatin1Char(')');
            }
        k = end;
    }
    for (const int i : order) {
        const QString& name = names[static_cast<std::size_t>(i)];
        auto* item = new QListWidgetItem(name, city_list_);
        item->setData(Qt::UserRole, i);
        // The list is narrower than many a name with its country.
        item->setToolTip(name);
    }
    set_mode(true);
    latitude_->setFocus();
}

void location_override_dialog::set_mode(bool by_position) {
    for (QWidget* w : position_widgets_) w->setEnabled(by_position);
    city_box_->setEnabled(!by_position);
    city_list_->setEnabled(!by_position);
}

void location_override_dialog::field_edited(QLineEdit* field, QString& accepted, coordinate_axis axis) {
    position_changed_ = true;
    const QString text = field->text();
    if (check_coordinate_field(plain_decimal(text, locale().decimalPoint()).toStdString(), axis)) {
        accepted = text;
        return;
    }
    // Undo the keystroke (or paste): the text it replaced comes back, the caret where it was.
    if (context_.beep)
        context_.beep();
    else
        QApplication::beep();
    const int caret = field->cursorPosition() - static_cast<int>(text.size() - accepted.size());
    field->setText(accepted);
    field->setCursorPosition(std::clamp(caret, 0, static_cast<int>(accepted.size())));
}

void location_override_dialog::accept() {
    const step next = by_position_->isChecked() ? accept_position() : accept_city();
    if (next == step::close) QDialog::accept();
}

void location_override_dialog::reject() {
    outcome_ = result_kind::cancelled;
    QDialog::reject();
}

location_override_dialog::step location_override_dialog::accept_position() {
    position_texts p;
    const QString point = locale().decimalPoint();
    p.latitude = coordinate_text(plain_decimal(latitude_->text(), point).left(coordinate_field_chars).toStdString());
    p.latitude_word = north_->isChecked() ? north_word : south_word;
    p.longitude = coordinate_text(plain_decimal(longitude_->text(), point).left(coordinate_field_chars).toStdString());
    p.longitude_word = west_->isChecked() ? west_word : east_word;
    if (!position_changed_) {
        outcome_ = result_kind::unchanged;
        return step::close;
    }
    return confirm(p);
}

location_override_dialog::step location_override_dialog::accept_city() {
    const QList<QListWidgetItem*> chosen = city_list_->selectedItems();
    if (chosen.isEmpty()) {
        outcome_ = result_kind::unchanged;
        return step::close;
    }
    const city_t& city = *cities_[static_cast<std::size_t>(chosen.front()->data(Qt::UserRole).toInt())];
    return confirm(city_position_texts(city.latitude, city.longitude));
}

location_override_dialog::step location_override_dialog::confirm(const position_texts& p) {
    const QString question = qs(override_question(host_name_, p));
    const bool yes = context_.ask ? context_.ask(this, question) : ask_yes_no(this, question);
    if (!yes) return step::stay;

    const correction_result written =
        write_update_entry(context_.table, context_.update_cache_path, host_name_, address_, p);
    if (!written.message.empty()) report(written.message);
    if (written.status == correction_status::refused) {
        outcome_ = result_kind::unchanged;
        return step::close;
    }
    outcome_ = result_kind::corrected;
    // The trace worker builds its own chain: while it runs, the rebuild waits for its end.
    if (context_.show_plotted_trace && !context_.show_plotted_trace() && context_.defer_show_plotted_trace)
        context_.defer_show_plotted_trace();
    return step::close;
}

void location_override_dialog::report(std::string_view message) {
    if (context_.show_error) {
        context_.show_error(message);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Hopscope"), qs(message), QMessageBox::Ok,
                    parentWidget() != nullptr ? parentWidget() : this);
    box.exec();
}

override_outcome run_location_override(QWidget* owner, const trace_output_window& rows, int index,
                                       override_context& context) {
    if (index < 0 || index >= rows.row_total()) return override_outcome::not_opened;
    const row_t& row = rows.row(index);
    if (!location_override_dialog::correctable(index, row)) return override_outcome::not_opened;
    location_override_dialog dialog(row, context, owner);
    dialog.exec();
    switch (dialog.outcome()) {
    case location_override_dialog::result_kind::corrected: return override_outcome::corrected;
    case location_override_dialog::result_kind::unchanged: return override_outcome::unchanged;
    case location_override_dialog::result_kind::cancelled: break;
    }
    return override_outcome::cancelled;
}

} // namespace hop
