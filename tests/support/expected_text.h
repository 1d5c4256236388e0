// Console texts as a user sees them, spelled out for comparing whole runs.
// Include only from sources compiled in the console character set.
#pragma once

#include <array>
#include <set>
#include <string>

namespace swaygen::expected {

inline const std::string BANNER = "Driftwell ver.1.12\n";

inline const std::string USAGE =
    "使用法：SWAYGEN [Option...] 処理トラック 入力ファイル名 出力ファイル名\n"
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

inline const std::string RULE = "------------------------------------------------------------\n";

// The values as they are printed, not as numbers; a test sets only those that its run changes.
// velocity carries its own sign, while rate is the bare divisor, since summary() puts "1/" in
// front of it.
struct SummaryFields {
    std::string input = "in.RCP";
    std::string output = "out.RCP";
    std::string velocity = "+0";
    std::string step = "0";
    std::string rate = "1";
    std::string positions = "全て";
    std::string measures = "最初～最後";
};

// Each label fills 18 columns before its colon, counting a Japanese character as two: 入力ファイル takes
// 12 and six spaces follow, while 処理ステップタイム needs none. A new label has to keep to that width.
inline std::string summary(const SummaryFields& f) {
    return RULE + "入力ファイル      ：" + f.input + "\n出力ファイル      ：" + f.output +
           "\nベロシティー      ：" + f.velocity + "\nステップタイム    ：" + f.step +
           "\n揺らぎ発生率      ：1/" + f.rate + "\n処理ステップタイム：" + f.positions +
           "\n処理小節          ：" + f.measures + "\n" + RULE;
}

// One line for each track from 1 up to tracks. Numbers below 10 get a space in front, to line up
// with two-digit ones: progress(2, {2}) gives "トラック 1" and then "トラック 2 ...処理". A chosen number
// above tracks has no effect.
inline std::string progress(unsigned tracks, const std::set<unsigned>& chosen = {}) {
    std::string text;
    for (unsigned t = 1; t <= tracks; ++t) {
        text += (t < 10 ? "トラック " : "トラック") + std::to_string(t);
        if (chosen.count(t) != 0) {
            text += " ...処理";
        }
        text += "\n";
    }
    return text;
}

// The twelve dialogue prompts, question 1 first.
inline const std::array<std::string, 12> PROMPTS = {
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

}  // namespace swaygen::expected
