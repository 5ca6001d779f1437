// The plain iterator: it yields nothing.
#include "../contract/iterator.h"

// iterator_word stays unset: whoever uses it sets it.
ZEB_Iterator::ZEB_Iterator() {}

ZEB_Iterator::ZEB_Iterator(const ZEB_Iterator &) = default;

ZEB_Iterator &ZEB_Iterator::operator=(const ZEB_Iterator &) = default;

ZEB_Iterator::~ZEB_Iterator() {}

void ZEB_Iterator::getNext(ZEB_Value *result) { result->initVoid(); }

void ZEB_Iterator::begin() {}

void ZEB_Iterator::end() {}
