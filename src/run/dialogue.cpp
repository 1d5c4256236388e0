#include "run/dialogue.h"

#include <algorithm>
#include <string>

#include "run/console_text.h"
#include "run/value_list.h"

namespace swaygen {

namespace {

// Shows the prompt, then reads the answer line in full. Carriage returns are
// dropped, so CR LF input answers like LF input; at the end of the input the
// answer is empty.
std::string ask(int question, std::istream& in, std::ostream& out) {
    out << text::prompt(question);
    out.flush();
    std::string answer;
    if (!std::getline(in, answer)) {
        answer.clear();
    }
    answer.erase(std::remove(answer.begin(), answer.end(), '\r'), answer.end());
    return answer;
}

std::int16_t ask_number(int question, std::istream& in, std::ostream& out) {
    return read_number(ask(question, in, out));
}

}  // namespace

void run_dialogue(Settings& settings, std::istream& in, std::ostream& out) {
    settings.input_name = ask(1, in, out);
    settings.output_name = ask(2, in, out);
    read_track_selection(ask(3, in, out), settings.track_selected);
    if (ask_number(4, in, out) == 1) {
        settings.symmetric_velocity = true;
    }
    settings.velocity_amount = ask_number(5, in, out);
    settings.step_amount = ask_number(6, in, out);
    settings.rate_divisor = rate_divisor_from(ask_number(7, in, out));
    const std::int16_t positions = ask_number(8, in, out);
    if (positions == 1 || positions == 2) {
        if (positions == 2) {
            settings.exclude_positions = true;
        }
        read_position_list(ask(9, in, out), settings);
    }
    settings.first_measure = ask_number(10, in, out);
    const std::int16_t last = ask_number(11, in, out);
    settings.last_measure = last == 0 ? OPEN_END_MEASURE : last;
    if (ask_number(12, in, out) == 1) {
        settings.fixed_velocity = true;
    }
}

}  // namespace swaygen
