// The texts are written here in UTF-8, the source's own character set; the
// Shift_JIS form of each character they use is in cp932_table.h.
#include "run/console_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "run/cp932_table.h"
#include "run/platform.h"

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

Text banner() {
    return Text("Driftwell ver.1.11\n");
}

Text usage() {
    return Text("使用法：SWAYGEN [Option...] 処理トラック 入力ファイル名 出力ファイル名\n"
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
                "\tALL\t全トラックを指定\n");
}

Text summary(const Settings& settings) {
    Text out(RULE);
    out.add("入力ファイル      ：").add_name(settings.input_name);
    out.add("\n出力ファイル      ：").add_name(settings.output_name);
    out.add("\nベロシティー      ：").add(format_int("%+d", settings.velocity_amount));
    out.add("\nステップタイム    ：").add(format_int("%d", settings.step_amount));
    out.add("\n揺らぎ発生率      ：1/").add(format_int("%d", settings.rate_divisor));
    out.add("\n処理ステップタイム：");
    if (settings.position_count == 0) {
        out.add("全て");
    } else {
        for (std::size_t i = 0; i < settings.position_count; ++i) {
            out.add(format_int("%d ", settings.position_list[i]));
        }
        if (settings.exclude_positions) {
            out.add("以外");
        }
    }
    out.add("\n処理小節          ：");
    if (settings.first_measure == 0) {
        out.add("最初～");
    } else {
        out.add(format_int("%d～", settings.first_measure));
    }
    if (settings.last_measure == OPEN_END_MEASURE) {
        out.add("最後");
    } else {
        out.add(format_int("%d", settings.last_measure));
    }
    out.add("\n").add(RULE);
    return out;
}

Text progress(unsigned track) {
    return Text(format_int("トラック%2d", static_cast<int>(track)));
}

Text processing() {
    return Text(" ...処理");
}

Text track_too_large() {
    return Text("...データサイズが大き過ぎて処理出来ません\n");
}

Text fatal(FatalCode code, std::string_view name) {
    Text out("\n");
    out.add(FATAL_MESSAGES[static_cast<std::size_t>(code)]).add("：").add_name(name).add("\n");
    return out;
}

Text prompt(int question) {
    return Text(PROMPTS[static_cast<std::size_t>(question - 1)]);
}

Text bad_variable(BadVariable variable) {
    switch (variable) {
    case BadVariable::seed:
        return Text("環境変数SWAYGEN_SEEDには0～65535の10進数を指定してください\n");
    case BadVariable::charset:
        break;
    }
    return Text("環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)か"
                "UTF-8(UTF8)を指定してください\n");
}

}  // namespace swaygen::text
