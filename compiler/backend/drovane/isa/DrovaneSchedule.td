//===-- DrovaneSchedule.td - Drovane itinerary classes --------------------===//
//
// tblgen-14 numbers scheduling classes by first use in opcode order (0 is
// NoItinerary): IIPseudo 1 (first at 164), IICall 2 (calls from 168, and the
// split instructions), IISecond 3 and IISecond64 4 (from the placeholders
// 333/334), IIFirst 5 and IIFirst64 6 (344/345), IIUnit4 7 (1964). The
// subtarget's itineraries are in DrovaneSubtarget.td.
//
//===----------------------------------------------------------------------===//

def IIPseudo : InstrItinClass;
def IICall : InstrItinClass;
def IISecond : InstrItinClass;
def IISecond64 : InstrItinClass;
def IIFirst : InstrItinClass;
def IIFirst64 : InstrItinClass;
def IIUnit4 : InstrItinClass;
