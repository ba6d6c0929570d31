/*
 * Puts the outcome of a settings file read into words for two audiences: one English line for
 * standard error, and a Russian reason with advice for the window. Both sides switch over the same
 * status and, where the open or a read failed, use the errno stored beside it. The Russian side
 * fills a reason and an advice first and joins them at the end, so each failure gets the same
 * layout. The file itself is not touched here.
 */
#include "core/config_read_message.h"

#include <cerrno>
#include <cstring>

// The limit stands in the texts below as the literals "1 MiB" and "1 МиБ", so changing the
// constant stops the build until both are reworded.
static_assert(kConfigMaxBytes == 1024 * 1024, "the messages name the limit");

namespace {

// How the window's save mends it: the file is written anew in the folder.
constexpr const char* kSaveMakesItAnew = "Настройки сохраняются в новый файл кнопкой \"Сохранить и применить\".";

// why is a fragment set between the path and a full stop, so it carries no end mark; whatToDo is
// whole sentences with their own.
struct RussianReason {
    std::string why;
    std::string whatToDo;
};

// An open refused for errno's reason, as a user can act on it.
RussianReason OpenRefused(int error)
{
    // ENOENT does not get here from the reading, which reports it as Missing. An errno without a
    // case leaves the switch for the general text with its number.
    switch (error) {
    case EACCES:
    case EPERM:
        return {"нет прав на чтение",
                "Дайте своему пользователю право читать файл и входить в его папку или запустите программу от "
                "имени владельца файла."};
    // The open itself fails here, before fstat could lead to NotRegular: Linux answers ENXIO for a
    // socket file.
    case ENXIO:
    case ENODEV:
        return {"это не обычный файл, а сокет или устройство",
                std::string("Удалите или переименуйте его. ") + kSaveMakesItAnew};
    case ELOOP: return {"символические ссылки на пути к файлу ведут по кругу", "Исправьте или удалите эти ссылки."};
    case ENOTDIR: return {"часть пути к файлу — не папка", "Проверьте путь к рабочей папке."};
    case ENAMETOOLONG: return {"путь к файлу слишком длинный", "Выберите рабочую папку с более коротким путём."};
    case EMFILE:
    case ENFILE: return {"открыто слишком много файлов", "Закройте лишние программы и запустите эту заново."};
    case ENOMEM: return {"не хватает памяти", "Закройте лишние программы и запустите эту заново."};
    default: break;
    }
    return {"файл не открывается (системная ошибка " + std::to_string(error) + ")",
            "Проверьте файл и папку, в которой он лежит."};
}

// Why a file that is there could not be read, naming it.
std::string ConfigReadReason(const ConfigRead& read, const std::string& path)
{
    const std::string file = "the settings file " + path;
    switch (read.status) {
    // Ok only leaves the switch for the general sentence at the end. There is no default, so a
    // compiler can warn when a new status has no case.
    case ConfigReadStatus::Ok: break;
    case ConfigReadStatus::Missing: return {};
    case ConfigReadStatus::Folder: return file + " is a folder, not a file";
    case ConfigReadStatus::CannotOpen: return "cannot open " + file + ": " + std::strerror(read.error);
    case ConfigReadStatus::NotRegular: return file + " is not a regular file, but a pipe, a socket or a device";
    case ConfigReadStatus::TooLarge: return file + " is larger than 1 MiB, the most a settings file may hold";
    case ConfigReadStatus::ReadFailed: return "cannot read " + file + ": " + std::strerror(read.error);
    }
    return "cannot read " + file;
}

} // namespace

std::string ConfigReadMessage(const ConfigRead& read, const std::string& path)
{
    // Missing is answered before ConfigReadReason, which has an empty text for it: the user needs
    // to know how to make the file, not why a read failed.
    if (read.status == ConfigReadStatus::Missing)
        return "corvinet: no settings file at " + path
            + "; make it with corvinet --set TAG=VALUE... (with the same --dir), or save the settings there once "
              "from the window";
    return "corvinet: " + ConfigReadReason(read, path);
}

std::string ConfigReadReasonInRussian(const ConfigRead& read, const std::string& path)
{
    RussianReason reason;
    switch (read.status) {
    case ConfigReadStatus::Ok:
    case ConfigReadStatus::Missing: return {};
    case ConfigReadStatus::Folder:
        reason = {"это папка, а не файл", std::string("Переименуйте или удалите папку. ") + kSaveMakesItAnew};
        break;
    case ConfigReadStatus::CannotOpen: reason = OpenRefused(read.error); break;
    case ConfigReadStatus::NotRegular:
        reason = {"это не обычный файл, а канал, сокет или устройство",
                  std::string("Удалите или переименуйте его. ") + kSaveMakesItAnew};
        break;
    case ConfigReadStatus::TooLarge:
        reason = {"больше 1 МиБ, а файл настроек занимает несколько сотен байт",
                  "Проверьте, тот ли это файл, и переименуйте или удалите его. " + std::string(kSaveMakesItAnew)};
        break;
    case ConfigReadStatus::ReadFailed:
        // Only EIO gets words of its own; other read errors show their number.
        reason = {read.error == EIO ? std::string("ошибка ввода-вывода при чтении")
                                    : "файл не читается (системная ошибка " + std::to_string(read.error) + ")",
                  "Проверьте диск, на котором лежит файл."};
        break;
    }
    return path + ": " + reason.why + ".\n\n" + reason.whatToDo;
}
