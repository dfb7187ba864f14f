// The notification database reader: read(limit: 100) on 1,000 rows, against
// the same query stepped without decoding the rows' property lists, in the
// same run.
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Pontil/comms/NotificationCenterStore.h"

namespace {

using pontil::NotificationCenterStore;

// 1,000 rows of ten apps in a temporary database, made once.
const std::filesystem::path& database() {
    static const std::filesystem::path file = [] {
        char pattern[] = "/tmp/pontil-bench-XXXXXX";
        std::filesystem::path folder = ::mkdtemp(pattern);
        auto path = folder / "db";
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT);"
                     "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, "
                     "delivered_date REAL); BEGIN",
                     nullptr, nullptr, nullptr);
        for (int app = 1; app <= 10; ++app)
            sqlite3_exec(db,
                         ("INSERT INTO app VALUES (" + std::to_string(app) + ", 'org.example.App" +
                          std::to_string(app) + "')")
                             .c_str(),
                         nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO record VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (int id = 1; id <= 1000; ++id) {
            plist_t root = plist_new_dict();
            plist_t req = plist_new_dict();
            plist_dict_set_item(req, "titl",
                                plist_new_string(("Title " + std::to_string(id)).c_str()));
            plist_dict_set_item(req, "subt", plist_new_string("A subtitle"));
            plist_dict_set_item(req, "body", plist_new_string(std::string(120, 'b').c_str()));
            plist_dict_set_item(root, "req", req);
            char* bytes = nullptr;
            uint32_t length = 0;
            plist_to_bin(root, &bytes, &length);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_int(insert, 2, 1 + id % 10);
            sqlite3_bind_blob(insert, 3, bytes, int(length), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, 700'000'000.0 + id);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            free(bytes);
            plist_free(root);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    }();
    return file;
}

void ReadHundred(benchmark::State& state) {
    NotificationCenterStore store(database());
    for (auto _ : state) {
        auto records = store.read(100);
        if (!records || records->size() != 100) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(ReadHundred);

// Baseline: the same open, query and columns, without decoding.
void QueryHundredWithoutDecoding(benchmark::State& state) {
    const auto& file = database();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, NotificationCenterStore::kQuery, -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, 100);
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, 2));
            bytes += size_t(sqlite3_column_bytes(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 3));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(QueryHundredWithoutDecoding);

}  // namespace
