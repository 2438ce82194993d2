#pragma once
// The sample data set: three mechanics, five vehicles and six job cards with their parts and
// payments, dated relative to today.

struct RecordData;

void seedWorkshopSample(RecordData &data);
