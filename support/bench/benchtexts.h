// For benchmarks only: the sample texts the text services are measured on,
// each about 64 KiB of lines ending in '\n'.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::bench {

// Builds fixed, repeatable input texts in memory: Samples cycles short lists of lines through
// Repeat until each text reaches its size, while Prose stacks copies of one English paragraph
// under a byte limit. The two limits work in opposite ways, as Repeat may run past its size and
// Prose stays at or below it. Sizes are bytes of UTF-8, not characters.
struct Sample {
  // Not owned, so it must outlive the Sample; Samples passes string literals.
  const char* name;
  std::string text;
};

// Appends whole lines in turn until out holds at least size bytes, so no line or multi-byte
// character is cut. With the lines "ab" and "cde" and size 8, out grows to 3, 7 and then 10 bytes.
// A size of 0 gives an empty string.
inline std::string Repeat(const std::vector<const char*>& lines, size_t size) {
  std::string out;
  size_t i = 0;
  while (out.size() < size) {
    // The index wraps around to the first line; lines must not be empty when size is above 0, as
    // the remainder would then divide by zero.
    out += lines[i % lines.size()];
    out += '\n';
    ++i;
  }
  return out;
}

// Paragraphs of prose, as many whole ones as fit in n bytes: the text of
// the text-field and text-area benchmarks.
inline std::string Prose(size_t n) {
  // 144 bytes with its newline: Prose(1000) gives 6 copies, 864 bytes, and any n below 144 gives
  // an empty string.
  static constexpr std::string_view kParagraph =
      "The quick brown fox jumps over the lazy dog while the clipboard keeps every copy it "
      "has seen, and the history window finds any of them at once.\n";
  std::string s;
  // The loop never grows s past n, so this one reservation covers every append.
  s.reserve(n);
  while (s.size() + kParagraph.size() <= n) s += kParagraph;
  return s;
}

// The reference stays valid until static objects are destroyed at program exit, and every call
// returns the same vector.
inline const std::vector<Sample>& Samples() {
  // Built on the first call only, under the language's thread-safe initialisation. That call
  // allocates all the texts, so make it before reading a starting allocation count or timing
  // anything.
  static const std::vector<Sample> samples = [] {
    constexpr size_t kSize = 64 * 1024;
    std::vector<Sample> s;
    // Adjacent literals without a comma between them join into one line; a comma starts the next,
    // so a misplaced one changes the line lengths.
    s.push_back({"english", Repeat(
                                {
                                    "The clipboard history keeps every piece of text you copy, so "
                                    "that you can find it "
                                    "again later, even after a restart.",
                                    "Entries are grouped by day; pinned ones stay at the top, and "
                                    "the search box filters "
                                    "as you type (case-insensitively).",
                                    "When sync is on, a change on one device shows up on the "
                                    "others within a few seconds, "
                                    "encrypted end-to-end if you set a key.",
                                    "Images, files and rich text are kept too: thumbnails are made "
                                    "on demand and cached "
                                    "beside the database.",
                                    "Don't worry about passwords copied from a manager: entries "
                                    "that look sensitive are "
                                    "skipped, and you can add your own rules.",
                                },
                                kSize)});
    // These lines have no spaces between words, and each character takes three bytes, so the text
    // holds far fewer characters than the English one of the same size.
    s.push_back(
        {"chinese", Repeat(
                        {
                            "剪贴板历史会保存你复制的每一段文字，即使重启之后也能再次找到。",
                            "条目按日期分组；置顶的条目始终位于顶部，搜索框会在你输入时即时筛选。",
                            "开启同步后，一台设备上的更改会在几秒钟内出现在其他设备上，如果设置了密"
                            "钥，还会进行端到端加密。",
                            "图片、文件和富文本也会被保存：缩略图按需生成，并缓存在数据库旁边。",
                            "不用担心从密码管理器复制的密码：看起来敏感的条目会被跳过，你也可以添加"
                            "自己的规则。",
                            "每条记录都会显示复制的时间、来源程序以及使用次数，方便你判断哪些内容最"
                            "常用。",
                            "按下快捷键即可打开历史窗口，用方向键选择一条记录，回车后它会被粘贴到当"
                            "前的程序里。",
                            "如果你希望某些内容永远不被记录，可以在设置中把对应的程序加入排除列表。",
                            "历史记录默认保留最近的五千条，超过上限时最旧的未置顶条目会被自动删除。",
                            "你可以给条目添加标签和备注，之后在搜索时输入标签名就能快速找到它们。",
                            "导入功能支持从旧版本的数据库迁移历史，迁移过程中不会丢失任何一条记录。",
                            "同步服务器可以是任意支持标准协议的网盘，所有数据在离开设备之前都已加"
                            "密。",
                            "当两台设备同时修改同一条记录时，较新的修改会被保留，另一台设备会收到通"
                            "知。",
                            "图片条目会显示缩略图，双击即可在默认的看图程序中打开原始大小的图片。",
                            "长文本在列表中只显示前几行，选中后可以在预览面板里查看完整的内容。",
                            "程序启动时会检查数据库的完整性，发现问题时会先备份再尝试自动修复。",
                            "所有设置都保存在用户目录下的一个文件中，复制这个文件就能迁移到新电脑。",
                            "每天第一次打开时，程序会在后台清理过期的缩略图和已删除条目的附件。",
                            "键盘用户可以完全不用鼠标：搜索、选择、置顶、删除和粘贴都有对应的按键。",
                            "二维码功能可以把一条文字记录显示成图案，用手机扫描后就能在手机上使用。",
                        },
                        kSize)});
    // Right-to-left text mixed with left-to-right runs: Latin names, and numbers in both European
    // and Arabic-Indic digits.
    s.push_back(
        {"arabic",
         Repeat(
             {
                 "يحتفظ سجل الحافظة بكل نص تنسخه، حتى تتمكن من العثور عليه لاحقًا، حتى بعد إعادة "
                 "التشغيل.",
                 "تم نسخ 1,234 عنصرًا في 12 يومًا؛ آخرها في الساعة 10:45 صباحًا (بتوقيت 2024-05-17).",
                 "عند تفعيل المزامنة يظهر التغيير على الأجهزة الأخرى خلال 3 إلى 5 ثوانٍ، مشفرًا إذا "
                 "ضبطت مفتاح AES-256.",
                 "الصور والملفات والنصوص المنسقة تُحفظ أيضًا: حجم الصورة 1920×1080 بكسل ويُخزن في "
                 "مجلد .thumbs.",
                 "رقم الطلب ٤٥٦٧٨ والمبلغ ٩٩٫٥٠ ريالًا، يرجى الدفع قبل ٢٠ مايو.",
             },
             kSize)});
    // One visible symbol here often spans several code points: the family is four emoji and three
    // joiners, 7 code points in 25 bytes. Flags, skin tones and variation selectors occur too.
    s.push_back(
        {"emoji",
         Repeat(
             {
                 "lol 😂😂😂 that's so true 👍🏽",
                 "see you at 8? 🍕🍺 🇩🇪🇫🇷 trip next week ✈️",
                 "👨‍👩‍👧‍👦 family dinner tonight ❤️‍🔥 🎉🎉",
                 "ok 👌 🙏🏻🙏🏼🙏🏽🙏🏾🙏🏿 thanks!!",
                 "🏳️‍🌈 parade 🏳️‍⚧️ 🫶🏾 👩🏽‍💻 coding all night "
                 "☕☕",
                 "haha 🤣 no way 😱 #blessed ✨🌟💫",
             },
             kSize)});
    // Mostly ASCII with dense punctuation, broken by a few Chinese, Arabic and accented runs. The
    // backslashes before quotes belong to the C++ literals and are not in the text.
    s.push_back(
        {"code",
         Repeat(
             {
                 "for (int i = 0; i < n; ++i) { total += values[i] * 2; }  // sum of doubles",
                 "const std::string label = fmt::format(\"{}: {}\", name, Quote(value));",
                 "if (err != nullptr && !IsRetryable(err)) return Wrap(err, \"sync: push\");",
                 "// 计算哈希值 — checksum of the blob; see RFC 6234 §8.2",
                 "x = (a + b) / 2.0; y = x->next ? x->next->value : -1; /* Ünïcödé ok */",
                 "echo \"$HOME/.cache/kavri\" | sed -e 's/a/b/g' > /tmp/out.txt 2>&1",
                 "label := \"تسمية\" // Arabic label in a string literal",
             },
             kSize)});
    return s;
  }();
  return samples;
}

}  // namespace support::bench
