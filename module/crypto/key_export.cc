// The key export and the password check of encrypted folders.
#include "not_built.h"
#include "share_crypto_handler.h"

void ShareCryptoHandler::ExportEncKEy() { AnswerNotBuilt(response, "ShareCryptoHandler::ExportEncKEy"); }
void ShareCryptoHandler::VerifyEncKey() { AnswerNotBuilt(response, "ShareCryptoHandler::VerifyEncKey"); }
