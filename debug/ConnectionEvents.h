#pragma once

// The two events of a connection log. ravlog records one as a level-0
// trace on the channel "net-log" when a link comes up and one when it goes
// down; the message is the prefix followed by the account name:
//
//   open connection @Dialup
//   close connection @Dialup
//
// The calculation pairs every close with the open before it and prices the
// connection by the account's tariff. The prefixes are matched without
// regard to letter case.

inline constexpr const char* openConnectionPrefix = "open connection @";
inline constexpr const char* closeConnectionPrefix = "close connection @";
