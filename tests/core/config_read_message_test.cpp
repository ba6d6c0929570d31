// The words a front-end finds for a config.ini it cannot read: on standard
// error, and in the window's box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "core/config_read_message.h"

namespace {

// Holds every message to the same shape, one line with the program's name first and the path after
// a blank, and then to words of its own.
TEST(ConfigReadMessage, EachReasonHasItsOwnWordsAndNamesTheFile)
{
    const std::string path = "/srv/dns/config.ini";
    struct Case {
        // The status with the system's error number beside it, 0 where the status alone gives the
        // reason. The rows with EACCES and EIO expect the system's text for that number in the
        // message.
        ConfigRead read;
        std::string says;
    };
    const Case cases[] = {
        {{ConfigReadStatus::Missing, ENOENT}, "corvinet --set TAG=VALUE"},
        {{ConfigReadStatus::Folder, 0}, "is a folder"},
        {{ConfigReadStatus::CannotOpen, EACCES}, ": Permission denied"},
        {{ConfigReadStatus::NotRegular, 0}, "not a regular file"},
        {{ConfigReadStatus::TooLarge, 0}, "larger than 1 MiB"},
        {{ConfigReadStatus::ReadFailed, EIO}, ": Input/output error"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        const std::string message = ConfigReadMessage(c.read, path);
        SCOPED_TRACE(message);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(message.rfind("corvinet: ", 0), 0u);
        EXPECT_NE(message.find(" " + path), std::string::npos);
        EXPECT_NE(message.find(c.says), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // The set outlives the loop, so a message equal to an earlier row's fails to insert and is
        // reported here.
        EXPECT_TRUE(seen.insert(message).second) << "said for another reason too";
    }
}

// The box says the file, why and what to do, in Russian but for the path.
TEST(ConfigReadMessage, TheWindowsBoxSaysWhyAndWhatToDoInRussian)
{
    const std::string path = "/home/me/config.ini";
    struct Case {
        ConfigRead read;
        std::string why;
        std::string whatToDo; // a part of it
    };
    // CannotOpen alone is too coarse for a user, so the error number picks the words. EACCES and
    // EPERM share theirs, while EROFS has none of its own and falls back to a general sentence
    // with the number, 30.
    const Case cases[] = {
        {{ConfigReadStatus::Folder, 0}, "это папка, а не файл", "Переименуйте или удалите папку."},
        {{ConfigReadStatus::CannotOpen, EACCES}, "нет прав на чтение", "право читать файл"},
        {{ConfigReadStatus::CannotOpen, EPERM}, "нет прав на чтение", "право читать файл"},
        {{ConfigReadStatus::CannotOpen, ENXIO}, "это не обычный файл, а сокет или устройство", "Удалите"},
        {{ConfigReadStatus::CannotOpen, ELOOP}, "символические ссылки на пути к файлу ведут по кругу", "ссылки"},
        {{ConfigReadStatus::CannotOpen, ENOTDIR}, "часть пути к файлу — не папка", "путь"},
        {{ConfigReadStatus::CannotOpen, EMFILE}, "открыто слишком много файлов", "Закройте"},
        {{ConfigReadStatus::CannotOpen, EROFS}, "файл не открывается (системная ошибка 30)", "Проверьте"},
        {{ConfigReadStatus::NotRegular, 0}, "это не обычный файл, а канал, сокет или устройство", "Удалите"},
        {{ConfigReadStatus::TooLarge, 0},
         "больше 1 МиБ, а файл настроек занимает несколько сотен байт",
         "тот ли это файл"},
        {{ConfigReadStatus::ReadFailed, EIO}, "ошибка ввода-вывода при чтении", "Проверьте диск"},
    };
    for (const Case& c : cases) {
        const std::string box = ConfigReadReasonInRussian(c.read, path);
        SCOPED_TRACE(box);
        // Fixes the layout: path, colon, reason, full stop, then an empty line before the advice.
        const std::string first = path + ": " + c.why + ".\n\n";
        EXPECT_EQ(box.substr(0, first.size()), first);
        // The search starts after the reason, because the same word may stand there already: in
        // the ELOOP row "ссылки" occurs in both parts, and a search from the start would pass
        // without any advice.
        EXPECT_NE(box.find(c.whatToDo, first.size()), std::string::npos);
        EXPECT_EQ(box.back(), '.');
        // The path is cut off first, as its own letters are Latin. The rest is UTF-8, where each
        // byte of a Cyrillic letter is above the ASCII range, so testing single bytes cannot
        // mistake one for a Latin letter.
        const std::string words = box.substr(path.size());
        EXPECT_TRUE(std::none_of(words.begin(), words.end(), [](char ch) {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        })) << "Latin letters";
    }
    // A missing file gives no text for the box, unlike on standard error, where it has a message.
    EXPECT_EQ(ConfigReadReasonInRussian({ConfigReadStatus::Missing, ENOENT}, path), "");
}

} // namespace
