/*
 * The root answers 0 to every kind query, and each derived class overrides only the query that
 * names its own kind to answer 1.
 */
#include "qx/drivers/exp_imp_info.h"

CqxMevExpImpInfo::~CqxMevExpImpInfo() = default;
int CqxMevExpImpInfo::IsExportInfo() const { return 0; }
int CqxMevExpImpInfo::IsImportInfo() const { return 0; }

CqxMevExportInfo::~CqxMevExportInfo() = default;
int CqxMevExportInfo::IsExportInfo() const { return 1; }

CqxMevImportInfo::~CqxMevImportInfo() = default;
int CqxMevImportInfo::IsImportInfo() const { return 1; }
// An application class derived straight from CqxMevImportInfo answers 0 to both dimension queries
// unless it overrides them.
int CqxMevImportInfo::IsTwoDimImport() const { return 0; }
int CqxMevImportInfo::IsOneDimImport() const { return 0; }

CqxOneDimImportInfo::~CqxOneDimImportInfo() = default;
int CqxOneDimImportInfo::IsOneDimImport() const { return 1; }

CqxTwoDimImportInfo::~CqxTwoDimImportInfo() = default;
int CqxTwoDimImportInfo::IsTwoDimImport() const { return 1; }
