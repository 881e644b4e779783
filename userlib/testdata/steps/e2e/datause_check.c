/* Calls the DataUse library (DataUse.pb for x86, DataUse64.pb for x86-64),
 * whose procedures reach the program's data through bare addresses, a data
 * directive in their code and the table of an array; the program reads the
 * same data under the library's names.
 * Exits with the number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_DataUse_Init(void);
extern int STDCALL PB_Fill(int gap);
extern call_arg STDCALL PB_CountAddress(void);
extern call_arg STDCALL PB_Addresses(void);
extern int STDCALL PB_Cell(int i);

/* The library's shared data, by the names its shared file makes public. */
extern int library_count __asm__("DataUse.v_count");
extern int *library_table __asm__("DataUse.v_table");
extern int library_cells[4] __asm__("DataUse.t_table");

int main(void) {
  CALL0(PB_DataUse_Init, kStdCall);

  expect_int("Fill(2)", CALL(PB_Fill, kStdCall, 2), 0 + 2 + 4 + 6);
  expect_int("count after one Fill", library_count, 1);
  expect_int("Fill(3)", PB_Fill(3), 0 + 3 + 6 + 9);
  expect_int("count after two", library_count, 2);

  /* The bare address of the global. */
  expect_int("CountAddress()", CALL0(PB_CountAddress, kStdCall) == (call_arg)&library_count, 1);
  expect_int("*CountAddress()", *(int *)PB_CountAddress(), 2);

  /* The table in the procedure's code holds the addresses of the global
   * and of the array's table, which points at the cells. */
  const call_arg *addresses = (const call_arg *)CALL0(PB_Addresses, kStdCall);
  expect_int("Addresses()[0]", addresses[0] == (call_arg)&library_count, 1);
  expect_int("Addresses()[1]", addresses[1] == (call_arg)&library_table, 1);
  expect_int("array table", library_table == library_cells, 1);
  expect_int("cell 2", library_cells[2], 6);

  expect_int("Cell(3)", CALL(PB_Cell, kStdCall, 3), 9);
  expect_int("Cell(1)", PB_Cell(1), 3);

  if (failures == 0) printf("all DataUse checks passed\n");
  return failures;
}
