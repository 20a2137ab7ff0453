// The bytes of the .sql template files, compiled in by the build (see embed_sql.cmake).
#pragma once

#include <string_view>

namespace kelta::query::embedded {

std::string_view sql_penjualan_detail();
std::string_view sql_master();
std::string_view sql_produk();

}  // namespace kelta::query::embedded
