/*
 * Forwards each call to an owned CoppiaSocat, whose header is included only here.
 */
#include "CoppiaSeriale.h"

#include "fonda/serial/CoppiaSocat.h"

namespace Nivara::Test {

CoppiaSeriale::CoppiaSeriale() : coppia_(std::make_unique<CoppiaSocat>()) {}
// Defined here because unique_ptr needs the complete CoppiaSocat type to delete it.
CoppiaSeriale::~CoppiaSeriale() = default;
QString CoppiaSeriale::Problema() const { return coppia_->Problema(); }
QString CoppiaSeriale::A() const { return coppia_->A(); }
bool CoppiaSeriale::Scrivi(const QByteArray& dati) { return coppia_->Scrivi(dati); }
QByteArray CoppiaSeriale::Leggi(qsizetype quanti, int millisecondi) { return coppia_->Leggi(quanti, millisecondi); }
void CoppiaSeriale::Stacca() { coppia_->Stacca(); }

} // namespace Nivara::Test
