#include "Pellmar/media/CloudPlaceholders.h"

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/platform/LoadedLibrary.h"

#include <plist/plist.h>

namespace {

// A placeholder is a small property list; anything larger is not one.
constexpr qint64 placeholderSizeLimit = 1 << 20;

// libplist's functions, loaded when a placeholder is first read (LoadedLibrary.h).
#define QUORVIN_PLIST_FUNCTIONS(X)                                                                                     \
    X(plist_dict_get_item)                                                                                             \
    X(plist_free)                                                                                                      \
    X(plist_from_memory)                                                                                               \
    X(plist_get_bool_val)                                                                                              \
    X(plist_get_node_type)                                                                                             \
    X(plist_get_real_val)                                                                                              \
    X(plist_get_uint_val)

struct PlistFunctions {
#define QUORVIN_PLIST_POINTER(function) decltype(&::function) function;
    QUORVIN_PLIST_FUNCTIONS(QUORVIN_PLIST_POINTER)
#undef QUORVIN_PLIST_POINTER
};

QString loadPlist(PlistFunctions& functions)
{
    LoadedLibrary plist(QUORVIN_SONAME_PLIST_2_0);
#define QUORVIN_PLIST_RESOLVE(function) plist.resolve(functions.function, #function);
    QUORVIN_PLIST_FUNCTIONS(QUORVIN_PLIST_RESOLVE)
#undef QUORVIN_PLIST_RESOLVE
    return plist.error();
}

LazyFunctions<PlistFunctions> loadedPlist(loadPlist);

} // namespace

// Size recorded in a cloud placeholder (a binary or XML property list); 0 when it cannot be read.
qint64 placeholderSize(int folder, const QByteArray& name)
{
    const RegularFile file(folder, name);
    if (!file.isOpen() || file.status().st_size > placeholderSizeLimit)
        return 0;
    QByteArray data;
    try {
        data = file.readHead(placeholderSizeLimit);
    } catch (const FileError&) {
        return 0;
    }
    QString unloaded;
    const PlistFunctions* plist = loadedPlist.get(unloaded);
    if (!plist)
        return 0;   // unreadable without the library, as a damaged placeholder is
    plist_t root = nullptr;
    plist->plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return 0;
    qint64 size = 0;
    if (plist->plist_get_node_type(root) == PLIST_DICT) {
        const plist_t value = plist->plist_dict_get_item(root, "NSURLFileSizeKey");
        switch (value ? plist->plist_get_node_type(value) : PLIST_NONE) {
        case PLIST_UINT: {
            uint64_t number = 0;
            plist->plist_get_uint_val(value, &number);
            size = qint64(number);
            break;
        }
        case PLIST_REAL: {
            double number = 0;
            plist->plist_get_real_val(value, &number);
            size = qint64(number);
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist->plist_get_bool_val(value, &flag);
            size = flag ? 1 : 0;
            break;
        }
        default:
            break;
        }
    }
    plist->plist_free(root);
    return size;
}

// A cloud placeholder stands for a file that is not on this machine: ".name.icloud".
bool isPlaceholderName(const QString& name)
{
    return name.size() > 8 && name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1String("._"))
        && name.endsWith(QLatin1String(".icloud"));
}

// The name a placeholder stands for: ".name.icloud" without its dot and suffix (ASCII both).
QByteArrayView representedName(QByteArrayView placeholderName)
{
    return placeholderName.sliced(1, placeholderName.size() - 1 - qsizetype(sizeof(".icloud") - 1));
}
