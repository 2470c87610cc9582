// The data module's lookups that the sections and the login ask for by name,
// their values sent as parameters in the database's Windows-1252.
#include "data/data_module.h"

#include "platform/codec.h"

namespace data {

bool DataModule::conditionInUse(const QString& description) {
    const auto bytes = platform::toCp1252(description);
    if (!bytes) return false;
    const fb::Result r =
        connection.connection().query(sql::CondicaoEmUso.toStdString(),
                                      {fb::Value::bytes(*bytes), fb::Value::integer(int64_t(bytes->size()))});
    return !r.rows.empty();
}

bool DataModule::openWorkstationOf(const QString& upperName) {
    workstations.close();
    workstations.setSql(sql::EstacaoDoUsuario);
    const auto bytes = platform::toCp1252(upperName);
    if (!bytes) return false;
    workstations.setSql(sql::EstacaoDoUsuario, {fb::Value::bytes(*bytes)});
    workstations.open();
    return true;
}

} // namespace data
