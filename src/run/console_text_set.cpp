// Every piece of console text swaygen shows, written once in readable
// Japanese. The build compiles this source twice (cmake/console_text_sets.cmake):
// with -fexec-charset=CP932 and SWAYGEN_TEXT_SET=CP932_TEXTS, and with
// -fexec-charset=UTF-8 and SWAYGEN_TEXT_SET=UTF8_TEXTS. Data only.
#include "run/console_text_set.h"

#ifndef SWAYGEN_TEXT_SET
#error "SWAYGEN_TEXT_SET names the set this build of the texts defines"
#endif

namespace swaygen::text {

// constinit makes the build fail if the set would need run-time initialisation, so the texts are
// ready before any dynamic initialiser can use them. The designators must follow the member order
// of TextSet. In the two arrays position is meaning: fatal_messages follows the values of
// FatalCode, and prompts holds question n at index n - 1, so the prompt for question 4 is
// prompts[3]. Leaving out an entry still compiles and yields an empty text at the end. The summary
// labels after the first carry the "\n" that ends the previous value's line, and track and
// processing have none because they share one progress line.
extern constinit const TextSet SWAYGEN_TEXT_SET = {
    .banner = "Driftwell ver.1.11\n",
    .usage = "使用法：SWAYGEN [Option...] 処理トラック 入力ファイル名 出力ファイル名\n"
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
             "\tALL\t全トラックを指定\n",
    .rule = "------------------------------------------------------------\n",
    .input_label = "入力ファイル      ：",
    .output_label = "\n出力ファイル      ：",
    .velocity_label = "\nベロシティー      ：",
    .step_label = "\nステップタイム    ：",
    .rate_label = "\n揺らぎ発生率      ：1/",
    .positions_label = "\n処理ステップタイム：",
    .all_positions = "全て",
    .except_positions = "以外",
    .measures_label = "\n処理小節          ：",
    .from_first = "最初～",
    .range = "～",
    .to_last = "最後",
    .track = "トラック",
    .processing = " ...処理",
    .track_too_large = "...データサイズが大き過ぎて処理出来ません\n",
    .fatal_messages = {
        "強制終了しました",
        "ファイルオープンに失敗しました",
        "ファイル読み込みに失敗しました",
        "ファイル書き込みに失敗しました",
        "RCP/R36ファイルではありません",
        "入力ファイルと出力ファイルは同一に出来ません",
    },
    .colon = "：",
    .prompts = {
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
    },
    .bad_seed = "環境変数SWAYGEN_SEEDには0～65535の10進数を指定してください\n",
    .bad_charset = "環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)か"
                   "UTF-8(UTF8)を指定してください\n",
};

}  // namespace swaygen::text
