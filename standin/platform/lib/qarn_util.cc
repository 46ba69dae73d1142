// The utility library: last-error record, string lists and hashes, platform texts,
// files, Unicode upper case, processes and capability flags.
#include "qarn_util.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>
#include <new>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "multi_result.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// ---- last-error record ----

namespace {

struct LastError {
    int number = 0;
    char file[256] = "";
    int line = 0;
};

thread_local LastError tLastError;

}  // namespace

int QARNCErrGet(void) { return tLastError.number; }
const char* QARNCErrorGetFile(void) { return tLastError.file; }
int QARNCErrorGetLine(void) { return tLastError.line; }

void QARNCErrSetEx(int error, const char* file, int line) {
    tLastError.number = error;
    snprintf(tLastError.file, sizeof(tLastError.file), "%s", file ? file : "");
    tLastError.line = line;
}

// ---- string list ----
// One allocation: a hidden block head, the header, then the entry array that
// ppszItem points at. The entries' texts are packed into chunks that the list
// owns, so a list filled with many short names costs a few allocations, not one
// per name; the chunks go when the list is freed (or emptied with ClearSzList).

namespace {

// A chunk of packed texts.
struct TextChunk {
    TextChunk* next;
    size_t used;
    size_t size;
    char bytes[1];
};

// What precedes a list's header in its allocation.
struct ListBlock {
    TextChunk* texts;  // the chunk filled last, then the older ones
    QARNSZLIST list;
};

const size_t kFirstChunkBytes = 512;
const size_t kMaxChunkBytes = 64 * 1024;

ListBlock* BlockOf(PQARNSZLIST list) {
    return reinterpret_cast<ListBlock*>(reinterpret_cast<char*>(list) - offsetof(ListBlock, list));
}

size_t ListBytes(int capacity) { return sizeof(ListBlock) + sizeof(char*) * static_cast<size_t>(capacity); }

// Frees the list's texts; with `keepFirst` the oldest chunk stays, emptied, for
// the list's next use.
void ReleaseTexts(PQARNSZLIST list, bool keepFirst) {
    ListBlock* block = BlockOf(list);
    TextChunk* chunk = block->texts;
    block->texts = nullptr;
    while (chunk) {
        TextChunk* next = chunk->next;
        if (keepFirst && !next) {
            chunk->used = 0;
            block->texts = chunk;
        } else {
            free(chunk);
        }
        chunk = next;
    }
}

// Room for `length` bytes among the list's texts, or null.
char* TextRoom(PQARNSZLIST list, size_t length) {
    ListBlock* block = BlockOf(list);
    TextChunk* chunk = block->texts;
    if (!chunk || chunk->size - chunk->used < length) {
        size_t size = chunk ? std::min(chunk->size * 2, kMaxChunkBytes) : kFirstChunkBytes;
        if (size < length) size = length;
        auto* grown = static_cast<TextChunk*>(malloc(offsetof(TextChunk, bytes) + size));
        if (!grown) return nullptr;
        *grown = TextChunk{chunk, 0, size, {0}};
        block->texts = chunk = grown;
    }
    char* room = chunk->bytes + chunk->used;
    chunk->used += length;
    return room;
}

void FreeList(PQARNSZLIST list) {
    ReleaseTexts(list, false);
    free(BlockOf(list));
}

const int kMinCapacity = 8;

// A new list or hash made by `alloc` with room for `capacity` entries, at least
// kMinCapacity; null with kErrBadArgument for a negative capacity, kErrNoMemory
// when `alloc` fails.
template <typename Table>
Table* NewWithCapacity(int capacity, Table* (*alloc)(int)) {
    if (capacity < 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    Table* table = alloc(capacity < kMinCapacity ? kMinCapacity : capacity);
    if (!table) ORVE_SET_ERROR(kErrNoMemory);
    return table;
}

// Freed lists wait here, a few per thread, for a list of the same capacity. A
// walk that makes and frees lists for every item then does not hand large
// blocks to malloc and back each time, which would make malloc sort every small
// block freed since.
class SpareLists {
  public:
    SpareLists() = default;
    SpareLists(const SpareLists&) = delete;
    SpareLists& operator=(const SpareLists&) = delete;
    // Lists freed after this (by destructors that run later at exit) go to malloc.
    ~SpareLists() {
        for (int i = 0; i < count_; ++i) FreeList(lists_[i]);
        count_ = 0;
        closed_ = true;
    }
    // A spare list of that capacity, or null.
    PQARNSZLIST Take(int capacity) {
        for (int i = 0; i < count_; ++i) {
            if (lists_[i]->nAlloc != capacity) continue;
            PQARNSZLIST list = lists_[i];
            lists_[i] = lists_[--count_];
            return list;
        }
        return nullptr;
    }
    // False when the list is not kept (the caller frees it).
    bool Keep(PQARNSZLIST list) {
        if (closed_ || count_ == kCount || list->nAlloc > kMaxCapacity) return false;
        lists_[count_++] = list;
        return true;
    }

  private:
    static const int kCount = 8;
    static const int kMaxCapacity = 4096;
    PQARNSZLIST lists_[kCount] = {};
    int count_ = 0;
    bool closed_ = false;
};

thread_local SpareLists tSpareLists;

// Under AddressSanitizer every list goes back to malloc, so that a use of a freed
// list is still caught.
#if defined(__SANITIZE_ADDRESS__)
const bool kKeepSpareLists = false;
#else
const bool kKeepSpareLists = true;
#endif

PQARNSZLIST AllocList(int capacity) {
    // Only the header is cleared: an entry is written before it is in use.
    PQARNSZLIST list = kKeepSpareLists ? tSpareLists.Take(capacity) : nullptr;
    if (!list) {
        auto* block = static_cast<ListBlock*>(malloc(ListBytes(capacity)));
        if (!block) return nullptr;
        block->texts = nullptr;
        list = &block->list;
    }
    *list = QARNSZLIST{};
    list->nAlloc = capacity;
    list->ppszItem = reinterpret_cast<char**>(BlockOf(list) + 1);
    return list;
}

bool GrowList(PQARNSZLIST* list) {
    PQARNSZLIST old = *list;
    if (old->nAlloc > (1 << 28)) return false;
    int capacity = old->nAlloc * 2;
    auto* block = static_cast<ListBlock*>(realloc(BlockOf(old), ListBytes(capacity)));
    if (!block) return false;
    PQARNSZLIST grown = &block->list;
    grown->ppszItem = reinterpret_cast<char**>(block + 1);
    grown->nAlloc = capacity;
    *list = grown;
    return true;
}

}  // namespace

PQARNSZLIST orve_standin::NewSzList(int capacity) { return NewWithCapacity(capacity, AllocList); }

namespace {

// Appends a copy of the `length` bytes at `text` (a null entry for null text).
int PushCopy(PQARNSZLIST* list, const char* text, size_t length) {
    if (!list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if ((*list)->nItem >= (*list)->nAlloc && !GrowList(list)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    char* copy = nullptr;
    if (text) {
        if (!(copy = TextRoom(*list, length + 1))) {
            ORVE_SET_ERROR(kErrNoMemory);
            return -1;
        }
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    PQARNSZLIST l = *list;
    l->ppszItem[l->nItem] = copy;
    if (copy) l->cbStrings += static_cast<int>(length) + 1;
    return l->nItem++;
}

}  // namespace

int orve_standin::SzListPush(PQARNSZLIST* list, const char* text) {
    return PushCopy(list, text, text ? strlen(text) : 0);
}

const char* QARNCSzListGet(PQARNSZLIST list, int index) {
    ORVE_FAULT_POINT(nullptr);
    if (!list || index < 0 || index >= list->nItem) return nullptr;
    return list->ppszItem[index];
}

PQARNSZLIST QARNCSzListAlloc(int capacity) {
    ORVE_FAULT_POINT(nullptr);
    return NewSzList(capacity);
}

int QARNCSzListPush(PQARNSZLIST* list, const char* text) {
    ORVE_FAULT_POINT(-1);
    return SzListPush(list, text);
}

namespace {

// Whether two entries are the same under the list's flags.
bool SameEntry(const QARNSZLIST& list, const char* a, const char* b) {
    if (!a || !b) return a == b;
    if (!(list.fFlags & QARNSZLIST_FLAG_CASELESS)) return strcmp(a, b) == 0;
    std::string upperA, upperB;
    if (UpperUtf8(a, &upperA) && UpperUtf8(b, &upperB)) return upperA == upperB;
    return strcasecmp(a, b) == 0;
}

int FindEntry(const QARNSZLIST& list, const char* text) {
    for (int i = 0; i < list.nItem; ++i)
        if (SameEntry(list, list.ppszItem[i], text)) return i;
    return -1;
}

}  // namespace

int QARNCSzListFind(PQARNSZLIST list, const char* text) {
    ORVE_FAULT_POINT(-1);
    if (!list || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return FindEntry(*list, text);
}

int QARNCSzListInsert(PQARNSZLIST* list, int index, const char* text) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list || index < 0 || index > (*list)->nItem) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if ((*list)->fFlags & QARNSZLIST_FLAG_UNIQUE) {
        const int present = FindEntry(**list, text);
        if (present >= 0) return present;
    }
    const int last = SzListPush(list, text);
    if (last < 0) return -1;
    char** items = (*list)->ppszItem;
    char* entry = items[last];
    memmove(items + index + 1, items + index, sizeof(char*) * static_cast<size_t>(last - index));
    items[index] = entry;
    return index;
}

int QARNCSzListOr(PQARNSZLIST* list, PQARNSZLIST other) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list || !other) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (int i = 0; i < other->nItem; ++i) {
        const char* entry = other->ppszItem[i];
        if (!entry || FindEntry(**list, entry) >= 0) continue;
        if (SzListPush(list, entry) < 0) return -1;
        ++added;
    }
    return added;
}

int QARNCStrSep(const char* text, const char* separators, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!text || !separators || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (const char* start = text;;) {
        const size_t length = strcspn(start, separators);
        if (length > 0) {
            if (PushCopy(list, start, length) < 0) return -1;
            ++added;
        }
        if (start[length] == '\0') break;
        start += length + 1;
    }
    return added;
}

int QARNCSzListRemove(PQARNSZLIST list, int index) {
    ORVE_FAULT_POINT(-1);
    if (!list || index < 0 || index >= list->nItem) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // The text's bytes stay among the list's texts until the list goes.
    const char* text = list->ppszItem[index];
    if (text) list->cbStrings -= static_cast<int>(strlen(text)) + 1;
    memmove(list->ppszItem + index, list->ppszItem + index + 1,
            sizeof(char*) * static_cast<size_t>(list->nItem - index - 1));
    --list->nItem;
    return 0;
}

int QARNCSzListSortItems(PQARNSZLIST list, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!list || (flags != 0 && flags != 1)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const bool ascending = flags == 1;
    std::sort(list->ppszItem, list->ppszItem + list->nItem, [ascending](const char* a, const char* b) {
        if (!a || !b) return !a && b;
        const int order = strcmp(a, b);
        return ascending ? order < 0 : order > 0;
    });
    return 0;
}

void orve_standin::ClearSzList(PQARNSZLIST list) {
    ReleaseTexts(list, true);
    list->nItem = 0;
    list->cbStrings = 0;
}

void QARNCSzListFree(PQARNSZLIST list) {
    ORVE_FAULT_POINT_RELEASE();
    if (!list) return;
    if (!kKeepSpareLists) return FreeList(list);
    ReleaseTexts(list, true);
    if (!tSpareLists.Keep(list)) FreeList(list);
}

// ---- string hash ----
// Open addressing with linear probing in one allocation (header, then slots); it
// doubles when three quarters of the slots are in use.

namespace {

unsigned long HashOf(const char* key) {
    unsigned long hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) hash = hash * 33 + *p;
    return hash;
}

PQARNSZHASH AllocHash(int slots) {
    size_t bytes = sizeof(QARNSZHASH) + sizeof(QARNSZHASH_SLOT) * static_cast<size_t>(slots);
    auto* hash = static_cast<PQARNSZHASH>(calloc(1, bytes));
    if (!hash) return nullptr;
    hash->nSlot = slots;
    hash->pSlots = reinterpret_cast<QARNSZHASH_SLOT*>(hash + 1);
    return hash;
}

// The slot that holds `key`, or the free slot where it belongs.
QARNSZHASH_SLOT* SlotFor(PQARNSZHASH hash, const char* key) {
    size_t index = HashOf(key) % static_cast<size_t>(hash->nSlot);
    for (;;) {
        QARNSZHASH_SLOT* slot = &hash->pSlots[index];
        if (!slot->szKey || strcmp(slot->szKey, key) == 0) return slot;
        index = (index + 1) % static_cast<size_t>(hash->nSlot);
    }
}

bool GrowHash(PQARNSZHASH* hash) {
    PQARNSZHASH old = *hash;
    if (old->nSlot > (1 << 27)) return false;
    PQARNSZHASH grown = AllocHash(old->nSlot * 2);
    if (!grown) return false;
    for (int i = 0; i < old->nSlot; ++i) {
        if (!old->pSlots[i].szKey) continue;
        *SlotFor(grown, old->pSlots[i].szKey) = old->pSlots[i];
    }
    grown->nItem = old->nItem;
    grown->cbStrings = old->cbStrings;
    grown->fFlags = old->fFlags;
    free(old);
    *hash = grown;
    return true;
}

int TextBytes(const char* text) { return text ? static_cast<int>(strlen(text)) + 1 : 0; }

}  // namespace

PQARNSZHASH orve_standin::NewSzHash(int capacity) { return NewWithCapacity(capacity, AllocHash); }

int orve_standin::SzHashSet(PQARNSZHASH* hash, const char* key, const char* value) {
    if (!hash || !*hash || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (((*hash)->nItem + 1) * 4 > (*hash)->nSlot * 3 && !GrowHash(hash)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    char* valueCopy = value ? strdup(value) : nullptr;
    if (value && !valueCopy) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    PQARNSZHASH h = *hash;
    QARNSZHASH_SLOT* slot = SlotFor(h, key);
    if (slot->szKey) {
        h->cbStrings -= TextBytes(slot->szValue);
        free(slot->szValue);
    } else {
        if (!(slot->szKey = strdup(key))) {
            free(valueCopy);
            ORVE_SET_ERROR(kErrNoMemory);
            return -1;
        }
        h->cbStrings += TextBytes(key);
        ++h->nItem;
    }
    slot->szValue = valueCopy;
    h->cbStrings += TextBytes(valueCopy);
    return 0;
}

const char* QARNCSzHashGetValue(PQARNSZHASH hash, const char* key) {
    ORVE_FAULT_POINT(nullptr);
    if (!hash || !key) return nullptr;
    QARNSZHASH_SLOT* slot = SlotFor(hash, key);
    return slot->szKey ? slot->szValue : nullptr;
}

PQARNSZHASH QARNCSzHashAlloc(int capacity) {
    ORVE_FAULT_POINT(nullptr);
    return NewSzHash(capacity);
}

int QARNCSzHashSetValue(PQARNSZHASH* hash, const char* key, const char* value) {
    ORVE_FAULT_POINT(-1);
    return SzHashSet(hash, key, value);
}

int QARNCSzHashRemoveKey(PQARNSZHASH hash, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!hash || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    QARNSZHASH_SLOT* slot = SlotFor(hash, key);
    if (!slot->szKey) return 0;
    hash->cbStrings -= TextBytes(slot->szKey) + TextBytes(slot->szValue);
    free(slot->szKey);
    free(slot->szValue);
    *slot = QARNSZHASH_SLOT{};
    --hash->nItem;
    // Slots after the freed one in its probe run move up to where they belong.
    const size_t slots = static_cast<size_t>(hash->nSlot);
    size_t hole = static_cast<size_t>(slot - hash->pSlots);
    for (size_t next = (hole + 1) % slots; hash->pSlots[next].szKey; next = (next + 1) % slots) {
        const size_t home = HashOf(hash->pSlots[next].szKey) % slots;
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (!movable) continue;
        hash->pSlots[hole] = hash->pSlots[next];
        hash->pSlots[next] = QARNSZHASH_SLOT{};
        hole = next;
    }
    return 0;
}

int QARNCSzHashEnumKey(PQARNSZHASH hash, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!hash || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (int i = 0; i < hash->nSlot; ++i) {
        if (!hash->pSlots[i].szKey) continue;
        if (SzListPush(list, hash->pSlots[i].szKey) < 0) return -1;
        ++added;
    }
    return added;
}

void QARNCSzHashFree(PQARNSZHASH hash) {
    ORVE_FAULT_POINT_RELEASE();
    if (!hash) return;
    for (int i = 0; i < hash->nSlot; ++i) {
        free(hash->pSlots[i].szKey);
        free(hash->pSlots[i].szValue);
    }
    free(hash);
}

// ---- texts ----

// ---- result set of a call on several items ----

PQARNCMRESULT QARNCMResultAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    auto* result = new (std::nothrow) QARNCMRESULT;
    if (!result) ORVE_SET_ERROR(kErrNoMemory);
    return result;
}

int QARNCMResultGetCoreErrorByIndex(PQARNCMRESULT result, int index, int* error) {
    ORVE_FAULT_POINT(-1);
    if (!result || !error || index < 0 || static_cast<size_t>(index) >= result->errors.size()) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *error = result->errors[static_cast<size_t>(index)];
    return 0;
}

void QARNCMResultFree(PQARNCMRESULT result) {
    ORVE_FAULT_POINT_RELEASE();
    delete result;
}

void QARNCStrPut(char* text) {
    ORVE_FAULT_POINT_RELEASE();
    free(text);
}

// ---- files ----

int QARNCFileExist(const char* systemPath) {
    ORVE_FAULT_POINT(-1);
    if (!systemPath) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    struct stat st;
    return stat(RealPath(systemPath).c_str(), &st) == 0 ? 1 : 0;
}

namespace {

// Hands `each` every line of the file at `systemPath`, its line end taken off,
// until `each` answers false; false (kErrBadArgument) when the file cannot be
// opened.
template <typename Each>
bool ForEachLine(const char* systemPath, Each each) {
    FILE* file = fopen(RealPath(systemPath).c_str(), "re");
    if (!file) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    char* line = nullptr;
    size_t capacity = 0;
    bool more = true;
    while (more && getline(&line, &capacity, file) > 0) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        more = each(text);
    }
    free(line);
    fclose(file);
    return true;
}

// The value of `key` in a file of `key="value"` lines (quotes optional): 1 found,
// 0 absent, -1 when the file cannot be read (error recorded).
int ReadKeyValue(const char* systemPath, const char* key, std::string* value) {
    if (!systemPath || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const size_t keyLength = strlen(key);
    int found = 0;
    const bool read = ForEachLine(systemPath, [&](const std::string& text) {
        if (text.compare(0, keyLength, key) != 0 || text.size() <= keyLength || text[keyLength] != '=') return true;
        std::string raw = text.substr(keyLength + 1);
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
        *value = raw;
        found = 1;
        return false;
    });
    return read ? found : -1;
}

}  // namespace

int QARNCFileGetKeyValue(const char* systemPath, const char* key, char* buf, int size, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    std::string value;
    const int found = ReadKeyValue(systemPath, key, &value);
    if (found < 0) return -1;
    snprintf(buf, static_cast<size_t>(size), "%s", value.c_str());
    return static_cast<int>(strlen(buf));
}

int QARNCFileCheckKeyValue(const char* systemPath, const char* key, const char* value, int flags) {
    ORVE_FAULT_POINT(-1);
    std::string stored;
    const int found = ReadKeyValue(systemPath, key, &stored);
    if (found < 0) return -1;
    return found && value && stored == value ? 1 : 0;
}

int QARNCFileEnumSection(const char* systemPath, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!systemPath || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    const bool read = ForEachLine(systemPath, [&](const std::string& text) {
        if (text.size() < 2 || text.front() != '[' || text.back() != ']') return true;
        added = QARNCSzListPush(list, text.substr(1, text.size() - 2).c_str()) < 0 ? -1 : added + 1;
        return added >= 0;
    });
    return read ? added : -1;
}

std::string QARNCSystemPathGet(const char* systemPath) { return RealPath(systemPath ? systemPath : "/"); }

// ---- Unicode ----
// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF), upper-cases each code point with the C.UTF-8 rules whatever the
// process locale is, and encodes again.

namespace {

// The code point at text[*pos]; -1 when the bytes there are not UTF-8.
long DecodeUtf8(const unsigned char* text, size_t* pos) {
    unsigned char lead = text[*pos];
    static const struct {
        unsigned char mask, bits;
        int extra;
        long minimum;
    } kForms[] = {{0x80, 0x00, 0, 0}, {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    for (const auto& form : kForms) {
        if ((lead & form.mask) != form.bits) continue;
        long code = lead & static_cast<unsigned char>(~form.mask);
        for (int i = 1; i <= form.extra; ++i) {
            unsigned char next = text[*pos + i];
            if ((next & 0xC0) != 0x80) return -1;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < form.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
        *pos += form.extra + 1;
        return code;
    }
    return -1;
}

size_t EncodeUtf8(long code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

locale_t Utf8Locale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// The upper case of an ASCII byte, the same in every process locale.
int AsciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

long UpperOf(long code) {
    locale_t locale = Utf8Locale();
    if (locale) return static_cast<long>(towupper_l(static_cast<wint_t>(code), locale));
    return code < 0x80 ? AsciiUpper(static_cast<int>(code)) : code;
}

int UpperUtf8(const char* text, char* buf, int size) {
    if (!text || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t in = 0, out = 0;
    while (bytes[in]) {
        if (bytes[in] < 0x80) {  // ASCII: its own upper case
            if (out + 1 >= static_cast<size_t>(size)) {
                ORVE_SET_ERROR(kErrBadArgument);
                return -1;
            }
            buf[out++] = static_cast<char>(AsciiUpper(bytes[in++]));
            continue;
        }
        long code = DecodeUtf8(bytes, &in);
        if (code < 0) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
        char encoded[4];
        size_t length = EncodeUtf8(UpperOf(code), encoded);
        if (out + length >= static_cast<size_t>(size)) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
        memcpy(buf + out, encoded, length);
        out += length;
    }
    buf[out] = '\0';
    return static_cast<int>(out);
}

// The upper-case form of a UTF-8 text; the bytes themselves when it is not UTF-8.
std::string UpperForm(const char* text) {
    std::string upper;
    return orve_standin::UpperUtf8(text, &upper) ? upper : std::string(text);
}

}  // namespace

bool orve_standin::UpperUtf8(const char* text, std::string* out) {
    out->assign(strlen(text) * 4 + 1, '\0');
    const int length = ::UpperUtf8(text, &(*out)[0], static_cast<int>(out->size()));
    if (length < 0) return false;
    out->resize(static_cast<size_t>(length));
    return true;
}

int QARNCUnicodeUTF8StrUpper(const char* text, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    return UpperUtf8(text, buf, size);
}

int QARNCUnicodeUTF8StrCaseCmp(const char* a, const char* b) {
    ORVE_FAULT_POINT(1);
    if (!a || !b) {
        ORVE_SET_ERROR(kErrBadArgument);
        return a == b ? 0 : (a ? 1 : -1);
    }
    // ASCII texts compare in place; the first byte beyond ASCII compares the
    // upper-case forms of the whole texts.
    for (size_t i = 0;; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) return UpperForm(a).compare(UpperForm(b));
        if (ca == cb) {
            if (ca == 0) return 0;
            continue;
        }
        const int ua = AsciiUpper(ca), ub = AsciiUpper(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Composition: the text is checked as strict UTF-8 first, then composed by ICU's
// NFC normaliser in UTF-16 and encoded again.
int QARNCUnicodeUTF8StrNormalize(const char* text, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!text || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t pos = 0; bytes[pos];) {
        if (DecodeUtf8(bytes, &pos) < 0) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text, -1, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::vector<UChar> decoded(static_cast<size_t>(units) + 1);
    u_strFromUTF8(decoded.data(), static_cast<int32_t>(decoded.size()), nullptr, text, -1, &status);
    // Composition never lengthens a text by more than a factor of three.
    std::vector<UChar> composed(static_cast<size_t>(units) * 3 + 1);
    const int32_t composedUnits =
        unorm2_normalize(nfc, decoded.data(), units, composed.data(), static_cast<int32_t>(composed.size()), &status);
    int32_t length = 0;
    if (U_SUCCESS(status)) u_strToUTF8(buf, size, &length, composed.data(), composedUnits, &status);
    // A form that fills buf leaves no room for the terminator.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length >= size) {
        buf[0] = '\0';
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return length;
}

// ---- processes ----

int QARNCProcAlive(pid_t pid) {
    ORVE_FAULT_POINT(0);
    return ProcessRunning(pid) ? 1 : 0;
}

// ---- capability flags ----

int QARNCSupportGet(const char* key) {
    ORVE_FAULT_POINT(0);
    if (!key) return 0;
    // Kept for a walk's snapshot: a listing asks it of every folder.
    thread_local store::SnapshotMemo<std::string, int> tFlag;
    const int* value = tFlag.Get(key, [key](int* out) {
        sqlite3* db = store::DbOrFail();
        if (!db) return false;
        store::Stmt stmt(db, "SELECT value FROM support WHERE key = ?1");
        stmt.BindText(1, key);
        *out = stmt.Step() == SQLITE_ROW ? static_cast<int>(stmt.Int(0)) : 0;
        return true;
    });
    return value ? *value : 0;
}
