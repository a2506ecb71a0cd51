#pragma once
// The dialog "Update Latitude & Longitude Resolving": corrects the position of the hop of one
// trace output row, by latitude and longitude or by picking a city. A confirmed correction is
// appended to the user's update cache, added to the location table at once, and the trace on
// display is shown again so the row and the map show the new position.

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/trace_views/trace_output_window.h"
#include "location/location_override.h"
#include "location/location_table.h"
#include "map/cities.h"

class QButtonGroup;
class QFontMetrics;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace hop {

// What the dialog needs of the program around it. Only the table and the two trace hooks are
// required; the others have defaults.
struct override_context {
    explicit override_context(location_table& t) : table(t) {}

    location_table& table;
    // The second city list (maps.city_lists[1]), linked through next; may be null.
    const city_t* cities = nullptr;
    // The user's update cache the correction is appended to (user_update_cache_path); empty
    // when no folder is known for it.
    std::string update_cache_path;

    // show_plotted_trace: the store's rebuild of the trace on display (the plotted trace,
    // whichever line the trace list has selected). Returns false when the store refused
    // because a trace is being written (the store's rebuild_plotted_trace gives
    // rebuild_status::busy); the dialog then calls defer_show_plotted_trace instead.
    std::function<bool()> show_plotted_trace;
    // Has show_plotted_trace run once the running trace has ended: when busy.tracing is 0
    // again, which the engine clears after the store's end_writing, so the rebuild is then
    // taken. Asked on the UI thread straight after the refusal, so an end-of-trace step that
    // runs on the UI thread afterwards (and waits for busy.tracing to be 0) cannot miss it.
    std::function<void()> defer_show_plotted_trace;

    // A message for the user (show_error: a "Hopscope" box with OK); by default one over the
    // dialog's owner.
    std::function<void(std::string_view message)> show_error;
    // A Yes/No question; true for Yes. By default ask_yes_no.
    std::function<bool(QWidget* parent, const QString& question)> ask;
    // The sound of a refused keystroke; by default QApplication::beep.
    std::function<void()> beep;
};

// A city as the city list shows it: its name with blanks for the file's underscores, then its
// region and its country where known, each after a comma ("Springfield, Missouri, United
// States").
QString city_list_text(const city_t& city);

// A question box captioned "Hopscope" with the question icon, Yes and No, Yes the default
// button and Escape answering No. True for Yes.
bool ask_yes_no(QWidget* parent, const QString& question);

class location_override_dialog : public QDialog {
    Q_OBJECT
public:
    enum class result_kind {
        cancelled, // Cancel or Escape
        unchanged, // OK with nothing changed, or OK in city mode with no city chosen
        corrected, // a correction was made
    };

    // Whether the row at `index` can be corrected: neither the first row nor a message row
    // (a timeout, "Done", an error), told by the row's kind.
    static bool correctable(int index, const row_t& row);

    // Filled from the row's data: its name, address and position as the row shows them; in latitude and
    // longitude mode, the city list filled and disabled. `context` must outlive the dialog.
    location_override_dialog(const row_t& row, override_context& context, QWidget* owner = nullptr);

    // The controls, for the keyboard order and the tests.
    QLineEdit* host_field() const { return host_; }
    QRadioButton* by_position_button() const { return by_position_; }
    QRadioButton* by_city_button() const { return by_city_; }
    QLabel* old_latitude_label() const { return old_latitude_; }
    QLabel* old_longitude_label() const { return old_longitude_; }
    QLineEdit* latitude_field() const { return latitude_; }
    QLineEdit* longitude_field() const { return longitude_; }
    QRadioButton* north_button() const { return north_; }
    QRadioButton* south_button() const { return south_; }
    QRadioButton* east_button() const { return east_; }
    QRadioButton* west_button() const { return west_; }
    QGroupBox* position_box() const { return position_box_; }
    QGroupBox* city_box() const { return city_box_; }
    QListWidget* city_list() const { return city_list_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The widgets that latitude-and-longitude mode enables and city mode disables.
    const std::vector<QWidget*>& position_widgets() const { return position_widgets_; }

    bool position_changed() const { return position_changed_; }
    result_kind outcome() const { return outcome_; }

    // OK: accept_position in latitude-and-longitude mode, else accept_city; the dialog stays
    // open when the question is answered No.
    void accept() override;
    void reject() override;

private:
    enum class step { close, stay };

    void build();
    void fill(const row_t& row);
    void set_mode(bool by_position);
    void field_edited(QLineEdit* field, QString& accepted, coordinate_axis axis);
    step accept_position();
    step accept_city();
    // Asks, and on Yes writes the correction and shows the trace on display again.
    step confirm(const position_texts& p);
    void report(std::string_view message);

    override_context& context_;
    std::string host_name_, address_;
    bool position_changed_ = false;
    result_kind outcome_ = result_kind::cancelled;
    QString accepted_latitude_, accepted_longitude_; // the texts the fields last passed with
    std::vector<const city_t*> cities_;              // the list's items refer to these by index

    QLineEdit* host_ = nullptr;
    QRadioButton* by_position_ = nullptr;
    QRadioButton* by_city_ = nullptr;
    QGroupBox* position_box_ = nullptr;
    QLabel* old_latitude_ = nullptr;
    QLabel* old_longitude_ = nullptr;
    QLineEdit* latitude_ = nullptr;
    QLineEdit* longitude_ = nullptr;
    QRadioButton* north_ = nullptr;
    QRadioButton* south_ = nullptr;
    QRadioButton* east_ = nullptr;
    QRadioButton* west_ = nullptr;
    QGroupBox* city_box_ = nullptr;
    QListWidget* city_list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<QWidget*> position_widgets_;
};

// What a double-click on row `index` of `rows` (its row_picked signal) opens: nothing for a
// row that cannot be corrected (not_opened), else the dialog, modally over `owner`, and
// whether it corrected the position.
enum class override_outcome { not_opened, cancelled, unchanged, corrected };
override_outcome run_location_override(QWidget* owner, const trace_output_window& rows, int index,
                                       override_context& context);

} // namespace hop
