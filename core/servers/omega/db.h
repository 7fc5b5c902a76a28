// omega's seventeen tables and the mapping between their records and the
// omega protocol records.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "datlib/dat_file.h"

#include "proto/omega.h"

namespace omega {

// The open tables, in the order the server opens and compacts them.
struct Tables {
    FileDes* alpha = nullptr;
    FileDes* faxg = nullptr;
    FileDes* faxl = nullptr;
    FileDes* group = nullptr;
    FileDes* groupl = nullptr;
    FileDes* mailuser = nullptr;
    FileDes* pi = nullptr;
    FileDes* printer = nullptr;
    FileDes* replyadd = nullptr;
    FileDes* route = nullptr;
    FileDes* tebu = nullptr;
    FileDes* tele = nullptr;
    FileDes* tgroup = nullptr;
    FileDes* tgroupl = nullptr;
    FileDes* theta = nullptr;
    FileDes* user = nullptr;
    FileDes* config = nullptr;
};
extern Tables T;

constexpr int TABLE_COUNT = 17;
extern const char* const table_names[TABLE_COUNT];
FileDes** table_slot(int index);

// Starts the data library on "./db/", converts, compacts on request
// ("compact_db.ctl") and opens every table; false when any failed.
bool OpenDat();
void CloseDat();

// Level steps of omega's own tables; an unknown step stops the server.
void ConvertFile(const char* file, int from, int to);
// Moves phone-book entries of the time before phone books into "common".
void mvk_check_convert();

// Record mapping: db_get_ copies the current record of the table into the
// protocol record, db_put_ sets every field from it and writes it (new or
// replacing the record with the same key 1); false when the write did not
// reach the storage.
void db_get_o_alpha(o_alpha* r);
bool db_put_o_alpha(const o_alpha* r);
void db_get_o_theta(o_theta* r);
bool db_put_o_theta(const o_theta* r);
void db_get_o_pi(o_pi* r);
bool db_put_o_pi(const o_pi* r);
void db_get_o_faxg(o_faxg* r);
bool db_put_o_faxg(const o_faxg* r);
void db_get_o_faxl_new(o_faxl_new* r);
bool db_put_o_faxl_new(const o_faxl_new* r);
void db_get_o_user(o_user* r);
bool db_put_o_user(const o_user* r);
void db_get_o_group(o_group* r);
bool db_put_o_group(const o_group* r);
void db_get_o_groupl(o_groupl* r);
bool db_put_o_groupl(const o_groupl* r);
void db_get_o_route(o_route* r);
bool db_put_o_route(const o_route* r);
void db_get_o_route_new(o_route_new* r);
bool db_put_o_route_new(const o_route_new* r);
void db_get_o_tebu(o_tebu* r);
bool db_put_o_tebu(const o_tebu* r);
void db_get_o_tebul(o_tebul* r);
bool db_put_o_tebul(const o_tebul* r);
void db_get_o_tele(o_tele* r);
bool db_put_o_tele(const o_tele* r);
void db_get_o_tgroup(o_tgroup* r);
bool db_put_o_tgroup(const o_tgroup* r);
void db_get_o_tgroupl(o_tgroupl* r);
bool db_put_o_tgroupl(const o_tgroupl* r);
void db_get_o_gwuser(o_gwuser* r);
bool db_put_o_gwuser(const o_gwuser* r);
void db_get_o_reply_addr(o_reply_addr* r);
bool db_put_o_reply_addr(const o_reply_addr* r);
void db_get_o_printer(o_printer* r);
bool db_put_o_printer(const o_printer* r);
void db_get_o_config(o_config* r);
bool db_put_o_config(const o_config* r);

// Whether a write or delete of the table reached the storage; a failure
// (locked record, full disk) is logged, severity 3.
bool write_reached_storage(FileDes* table, DatResult rc, const char* what);
// Deletes the record at key 1 of the table's buffer; false, logged, when
// the delete did not reach the storage.
bool delete_current(FileDes* table);

// Shared lookups.
bool get_user(const char* alphaid, const char* userid, o_user* r, char* text);
bool get_tebu(const char* tbuchid, o_tebu* r, char* text);
bool get_tgroup(const char* groupid, o_tgroup* r, char* text);
bool group_member(const char* groupid, const char* alphaid, const char* userid);
bool check_alpha_local(const char* alphaid);
void get_config(const char* name, o_config* r);
// The same for o_get_config, from the entries read before while the table
// has not changed since.
void get_config_cached(const char* name, o_config* r);
void get_groupl_ll(const char* groupid, o_groupl_ll** list, int* count);

// A list node of the reply lists, zero-filled; without memory the process
// ends with the library's error text and status 1.
void* list_node(size_t size);

// Appends a node at the tail (forward) or puts it in front (backward), so
// that a block listing replies in ascending key order either way.
template <class N> void link_node(N** head, N*** tail, N* node, bool in_front) {
    if (in_front) {
        node->next = *head;
        *head = node;
        if (*tail == head) *tail = &node->next;
    } else {
        **tail = node;
        *tail = &node->next;
    }
}

// A reply list being built: the reply's list and count fields and where
// the next node goes.
template <class Out> struct ReplyList {
    using Node = std::remove_pointer_t<decltype(Out::list)>;
    using Rec = decltype(Node::rec);

    Out* out;
    Node** tail;

    explicit ReplyList(Out* o) : out(o), tail(&o->list) {}

    // A new zero-filled node, linked and counted.
    Node* add(bool in_front = false) {
        auto* node = static_cast<Node*>(list_node(sizeof(Node)));
        link_node(&out->list, &tail, node, in_front);
        out->count++;
        return node;
    }
};

// Block listing over key `key` of a table: the caller has set the start
// values of the key fields.  above_start() tells whether the current record
// lies above the start, in_prefix() whether it still belongs to the
// listing, take(backward) whether the filter accepts it (it is then added);
// take answers false to skip a record without counting it.  count < 0
// lists backwards: from the first record not below the start (stepping
// back once when it lies above the start), else from the last record.
// count 0 examines one record.  The reply is built in ascending order by
// the caller's take (in front for backward listings, which `backward`
// tells it).  Answers the number of records taken.
template <class AboveStart, class InPrefix, class Take>
long block_list(FileDes* table, int key, long count, AboveStart above_start, InPrefix in_prefix,
                Take take) {
    long wanted = count < 0 ? -count : count;
    long taken = 0;
    bool backward = count < 0;
    DatResult rc = ReadGen(table, key);
    if (backward) {
        if (rc != 0)
            rc = ReadLast(table, key);
        else if (above_start())
            rc = ReadPrev(table, key);
    }
    while (rc == 0) {
        if (!in_prefix()) break;
        if (take(backward)) taken++;
        if (taken >= wanted) break;
        rc = backward ? ReadPrev(table, key) : ReadNext(table, key);
    }
    return taken;
}

// Whether the text field `field` of the current record is `value`.
bool text_is(FileDes* table, const char* field, const char* value);
// Whether the current record lies above the start values in the order of
// its text fields `first` and `second`.
bool above_texts(FileDes* table, const char* first, const char* start1, const char* second,
                 const char* start2);

// Deletes the records of `table` whose first key-1 field `field` is
// `value` (key 1 positioned at the value with the other fields, `second`
// and `third` when given, empty); answers how many.
long delete_all(FileDes* table, const char* field, const char* value, const char* second,
                const char* third);

// The common block listing: key 1 of `table` is the one text field
// `field`, listed from `start`.  get(rec) reads the current record into
// the reply's record and answers whether the filter lets it in.
template <class Out, class Get>
void text_key_block(FileDes* table, const char* field, const char* start, long count, Out* out,
                    Get get) {
    ReplyList<Out> reply(out);
    s_str(table, field, 1, start);
    block_list(
        table, 1, count,
        [&] {
            char id[64];
            l_str(table, field, 1, id);
            return strcmp(id, start) > 0;
        },
        [] { return true; },
        [&](bool backward) {
            typename ReplyList<Out>::Rec rec{};
            if (!get(rec)) return false;
            reply.add(backward)->rec = rec;
            return true;
        });
}

// Every record of `table` in key-1 order that get(rec) lets in.
template <class Out, class Get> void list_all(FileDes* table, Out* out, Get get) {
    ReplyList<Out> reply(out);
    for (DatResult rc = ReadFirst(table, 1); rc == 0; rc = ReadNext(table, 1)) {
        typename ReplyList<Out>::Rec rec{};
        if (get(rec)) reply.add()->rec = rec;
    }
}

// A leading "_" of a configuration name becomes "." (clients cannot reach
// the internal entries); the name is cut to 10 characters.
void config_name(const char* requested, char* name);

} // namespace omega
