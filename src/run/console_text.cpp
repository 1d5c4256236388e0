// This file is compiled with the console character set as its execution
// character set, so the literals below come out as Shift_JIS (or UTF-8).
#include "run/console_text.h"

#include <array>
#include <cstdio>

namespace swaygen::text {

namespace {

constexpr std::string_view RULE = "------------------------------------------------------------\n";

constexpr std::array<std::string_view, 6> FATAL_MESSAGES = {
    "強制終了しました",
    "ファイルオープンに失敗しました",
    "ファイル読み込みに失敗しました",
    "ファイル書き込みに失敗しました",
    "RCP/R36ファイルではありません",
    "入力ファイルと出力ファイルは同一に出来ません",
};

constexpr std::array<std::string_view, QUESTION_COUNT> PROMPTS = {
    "入力ファイル名＞",
    "出力ファイル名＞",
    "処理トラック(n1,n2,... ALL:全て)＞",
    "ベロシティー揺らぎ(0:0～nで処理 1:-n～+nで処理)＞",
    "  ベロシティー揺らぎ値＞",
    "ステップタイム揺らぎ値＞",
    "揺らぎ発生率(1/n)＞",
    "処理ステップタイム(0:全て 1:指定値だけを処理 2:指定値以外を処理)＞",
    "  ステップタイム値(n1,n2,...)＞",
    "処理開始小節(0:最初)＞",
    "処理終了小節(0:最後)＞",
    "ベロシティーを固定値で演算する(0:しない 1:する)＞",
};

std::string format_int(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string_view banner() {
    return "Driftwell ver.1.11\n";
}

std::string_view usage() {
    return "使用法：SWAYGEN [Option...] 処理トラック 入力ファイル名 出力ファイル名\n"
           "Option：\t\t\t\t\t\t\t初期値\n"
           "\t/V<n>\t\tn: ベロシティー揺らぎ値(0～nで処理)\t<0>\n"
           "\t/v<n>\t\tn: ベロシティー揺らぎ値(-n～+nで処理)\t<0>\n"
           "\t/S<n>\t\tn: ステップタイム揺らぎ値\t\t<0>\n"
           "\t/P<n>\t\tn: 揺らぎ発生率(1/n)\t\t\t<1>\n"
           "\t/T<n1,n2,...>\tn: ステップタイム(指定値だけを処理)\t<全て>\n"
           "\t/t<n1,n2,...>\tn: ステップタイム(指定値以外を処理)\n"
           "\t/M<n1,n2>\tn: 小節指定(n1～n2の範囲だけを処理)\t<全て>\n"
           "\t/N\t\tベロシティーを固定値(/Vで指定した値)で演算する\n"
           "\n"
           "処理トラックの指定例：\n"
           "\t1\tトラック1を指定\n"
           "\t2,7,10\tトラック2,7,10を指定\n"
           "\tALL\t全トラックを指定\n";
}

std::string summary(const Settings& settings) {
    std::string out(RULE);
    out += "入力ファイル      ：";
    out += settings.input_name;
    out += "\n出力ファイル      ：";
    out += settings.output_name;
    out += "\nベロシティー      ：";
    out += format_int("%+d", settings.velocity_amount);
    out += "\nステップタイム    ：";
    out += format_int("%d", settings.step_amount);
    out += "\n揺らぎ発生率      ：1/";
    out += format_int("%d", settings.rate_divisor);
    out += "\n処理ステップタイム：";
    if (settings.position_count == 0) {
        out += "全て";
    } else {
        for (std::size_t i = 0; i < settings.position_count; ++i) {
            out += format_int("%d ", settings.position_list[i]);
        }
        if (settings.exclude_positions) {
            out += "以外";
        }
    }
    out += "\n処理小節          ：";
    if (settings.first_measure == 0) {
        out += "最初～";
    } else {
        out += format_int("%d～", settings.first_measure);
    }
    if (settings.last_measure == OPEN_END_MEASURE) {
        out += "最後";
    } else {
        out += format_int("%d", settings.last_measure);
    }
    out += "\n";
    out += RULE;
    return out;
}

std::string progress(unsigned track) {
    return format_int("トラック%2d", static_cast<int>(track));
}

std::string_view processing() {
    return " ...処理";
}

std::string_view track_too_large() {
    return "...データサイズが大き過ぎて処理出来ません\n";
}

std::string fatal(FatalCode code, std::string_view name) {
    std::string out = "\n";
    out += FATAL_MESSAGES[static_cast<std::size_t>(code)];
    out += "：";
    out += name;
    out += "\n";
    return out;
}

std::string_view prompt(int question) {
    return PROMPTS[static_cast<std::size_t>(question - 1)];
}

}  // namespace swaygen::text
