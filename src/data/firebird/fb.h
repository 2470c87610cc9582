// Thin client layer over Firebird's OO API. No Qt here: text travels as raw
// bytes (the suite stores Windows-1252 in charset NONE columns) and the layers
// above decode it. One header per concept; this one gathers them for callers.
#pragma once

#include "calls.h"
#include "client.h"
#include "column.h"
#include "connection.h"
#include "error.h"
#include "message.h"
#include "result.h"
#include "transaction.h"
#include "value.h"

// Firebird's interfaces, as the layer's own headers name them.
namespace Firebird {
class IMaster;
class IMessageMetadata;
class IAttachment;
class ITransaction;
class IStatement;
class IProvider;
class IUtil;
} // namespace Firebird
