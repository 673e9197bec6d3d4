#pragma once
// One board, one program: a program of ours that would drive a board another
// one already drives is stopped before its first call to it. The claim is a
// kernel lock (flock) on a file named after the board, held while the
// library is bound, so it ends with its holder however that ends (kill -9
// included). The board is, for a driver library, its real path; for the
// virtual board, the store file its scenario names (processes sharing one
// store file share one board), and nothing to claim without one (each
// process then has a board of its own). A library run by the driver
// bridge's helper is not claimed: the program cannot tell which board it is.

#include <QString>

#include <optional>

namespace board {

// What names the bound library's board; empty when there is nothing to claim.
QString boundBoardName();

// Claims the bound library's board: none when this program holds it now (or
// there is nothing to claim), else who holds it, "pid 1234 (orbalink-testcenter
// --load-parameters a.ini)", or an empty text when the holder did not say.
std::optional<QString> claimBoard();

// The file whose lock claims the board of that name (boundBoardName()).
QString claimFileOf(const QString& boardName);

// Gives the board up (the library released); a no-op without a claim.
void releaseBoardClaim();

} // namespace board
