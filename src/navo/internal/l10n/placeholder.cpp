namespace navo::l10n {}
