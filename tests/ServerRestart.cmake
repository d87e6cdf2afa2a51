# Read by ctest after the discovered tests. These stop and restart the test server, so each runs
# alone: a test running beside them would lose its attachments.
set_tests_properties(
  ScreenDb.ALostServerConnectionIsReopenedAndTheReadTriedAgain
  GravacaoDb.AServerStoppedMidSaveIsReportedAndTheNextSaveCompletes
  GravacaoDb.AfterAServerRestartTheFirstActivationLoadAndSaveWork
  ExecucaoServidor.AServerStoppedMidRunIsReportedAndTheSameListAgainGivesTheRowsOfOneCleanRun
  Cadeia.AServerDownForOneStoreFailsThatStoreAndTheNextStoreCompletesOnceItIsBack
  PROPERTIES RUN_SERIAL TRUE)
